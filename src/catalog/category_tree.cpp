#include "catalog/category_tree.h"

#include "catalog/category_mapping.h"

#include <map>
#include <set>

namespace quorlin {

namespace {

struct Node {
    std::string parent;
    std::string name;
    bool leaf = false;
};

} // namespace

std::vector<CategoryLeaf> categoryLeaves(const Database& db) {
    // One read of the whole table; the tree is walked in memory.
    std::map<std::string, Node> nodes;
    std::map<std::string, std::vector<std::string>> children; // in sort order
    Statement rows =
        db.prepare("select cid,parent_cid,name,is_parent from TB_Itemcats order by sort_order,cid");
    while (rows.step()) {
        const std::string cid = rows.text(0);
        if (nodes.count(cid) != 0) {
            continue; // a repeated cid: its first row stands
        }
        nodes[cid] = {rows.text(1), trimmedMappingText(rows.text(2)), rows.int64(3) == 0};
        children[rows.text(1)].push_back(cid);
    }
    std::vector<CategoryLeaf> result;
    std::set<std::string> visited;
    // Depth first from the top, each cid once, so a loop in the parents ends the walk there.
    struct Step {
        std::string cid;
        std::string path;
    };
    std::vector<Step> stack;
    const auto pushChildren = [&](const std::string& parent, const std::string& path) {
        const auto found = children.find(parent);
        if (found == children.end()) {
            return;
        }
        for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) {
            stack.push_back({*child, path});
        }
    };
    pushChildren("0", {});
    while (!stack.empty()) {
        const Step step = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(step.cid).second) {
            continue;
        }
        const Node& node = nodes[step.cid];
        const std::string path = step.path.empty() ? node.name : step.path + " / " + node.name;
        if (node.leaf) {
            result.push_back({node.name, path});
        } else {
            pushChildren(step.cid, path);
        }
    }
    // A leaf whose parents do not lead to the top is still matched by name: it is listed too.
    for (const auto& [cid, node] : nodes) {
        if (node.leaf && visited.count(cid) == 0) {
            result.push_back({node.name, node.name});
        }
    }
    return result;
}

MappingTarget checkMappingTarget(const Database& db, const std::string& targetText) {
    const std::string target = trimmedMappingText(targetText);
    if (target.empty()) {
        return MappingTarget::Found;
    }
    // The same test as the automatic match: a leaf whose name holds the text.
    Statement found =
        db.prepare("select 1 from tb_itemcats where is_parent=0 and name like '%' || ? || '%' limit 1");
    found.bind(1, target);
    if (found.step()) {
        return MappingTarget::Found;
    }
    Statement any = db.prepare("select 1 from tb_itemcats limit 1");
    return any.step() ? MappingTarget::NotInTree : MappingTarget::TreeEmpty;
}

std::string missingCategoryMessage(const std::string& target) {
    return "淘宝类目中没有 \"" + trimmedMappingText(target) + "\"";
}

std::string uncheckedCategoryQuestion(const std::string& target) {
    return "尚未下载淘宝类目, 无法核对 \"" + trimmedMappingText(target) + "\".\r\n是否仍然保存?";
}

std::string mappingStatusText(std::size_t count, std::size_t missing) {
    std::string text = mappingCountText(count);
    if (missing > 0) {
        text += ", 其中 " + std::to_string(missing) + " 项的淘宝类目不存在";
    }
    return text;
}

} // namespace quorlin
