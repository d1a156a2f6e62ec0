/*
 * Turns a fault specification into a list of rules and decides, request by request, which rule
 * strikes. The constructor parses the text once; after that the rules stay fixed and only their
 * counters and answer times change, under one mutex. Call limits and the other kinds go separate
 * ways: callLimited looks at the first, pick at the rest, and both use matches to narrow by path,
 * host and offer. The draw in pick depends on the seed, the rule's position and its match count,
 * not on the clock.
 */
#include "fault_plan.h"

#include <stdexcept>

namespace quorlin::service {

namespace {

// Yields at least one part, an empty one for empty text, so parts[0] exists for the caller.
// Separators side by side or at the end give empty parts: "a;" becomes "a" and "".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        size_t end = text.find(separator, pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) {
            return parts;
        }
        pos = end + 1;
    }
}

FaultKind parseKind(const std::string& word) {
    if (word == "http500" || word == "500") {
        return FaultKind::Http500;
    }
    if (word == "stall") {
        return FaultKind::Stall;
    }
    if (word == "close") {
        return FaultKind::Close;
    }
    if (word == "truncate") {
        return FaultKind::Truncate;
    }
    if (word == "garbage") {
        return FaultKind::Garbage;
    }
    if (word == "calllimit") {
        return FaultKind::CallLimit;
    }
    throw std::invalid_argument("unknown fault kind: " + word);
}

} // namespace

// The names read back through parseKind to the same kind; the short form "500" comes out as
// "http500".
const char* faultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Http500:
        return "http500";
    case FaultKind::Stall:
        return "stall";
    case FaultKind::Close:
        return "close";
    case FaultKind::Truncate:
        return "truncate";
    case FaultKind::Garbage:
        return "garbage";
    case FaultKind::CallLimit:
        return "calllimit";
    }
    return "?";
}

std::uint64_t mixBits(std::uint64_t value) {
    // splitmix64 finaliser: cheap, well spread, the same on every platform.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

FaultPlan::FaultPlan(const std::string& spec, std::uint64_t seed) : m_seed(seed) {
    for (const std::string& ruleText : split(spec, ';')) {
        // Empty rules take no place in m_rules, so a stray or trailing ';' leaves the positions
        // that feed the draw unchanged.
        if (ruleText.empty()) {
            continue;
        }
        std::vector<std::string> parts = split(ruleText, ',');
        FaultRule rule;
        rule.kind = parseKind(parts[0]);
        for (size_t i = 1; i < parts.size(); ++i) {
            // Only the first '=' divides key from value; later ones stay in the value.
            size_t eq = parts[i].find('=');
            if (eq == std::string::npos) {
                throw std::invalid_argument("fault option without '=': " + parts[i]);
            }
            std::string key = parts[i].substr(0, eq);
            std::string value = parts[i].substr(eq + 1);
            if (key == "path") {
                rule.pathPrefix = value;
            } else if (key == "host") {
                rule.host = value;
            } else if (key == "offer") {
                rule.offerId = value;
            } else if (key == "rate") {
                rule.rate = std::stod(value);
                if (rule.rate < 0.0 || rule.rate > 1.0) {
                    throw std::invalid_argument("fault rate must lie between 0 and 1: " + value);
                }
            } else if (key == "times") {
                rule.times = std::stoll(value);
            } else if (key == "seconds") {
                rule.stallSeconds = std::stoi(value);
            } else if (key == "calls") {
                rule.callsPerSecond = std::stoi(value);
                if (rule.callsPerSecond < 1) {
                    throw std::invalid_argument("a call limit needs at least one call a second: " + value);
                }
            } else {
                throw std::invalid_argument("unknown fault option: " + key);
            }
        }
        m_rules.push_back(Entry{rule});
    }
}

bool FaultPlan::matches(const FaultRule& rule, const FaultSubject& subject) {
    // An empty field in the rule matches everything. Searching backwards from position 0 can
    // succeed only at the start, which makes this a prefix test.
    if (!rule.pathPrefix.empty() && subject.path.rfind(rule.pathPrefix, 0) != 0) {
        return false;
    }
    if (!rule.host.empty() && subject.host != rule.host) {
        return false;
    }
    return rule.offerId.empty() || subject.offerId == rule.offerId;
}

// The first rule in order that hits wins. Rules after it do not count the request, so their later
// draws depend on what earlier rules did.
std::optional<FaultRule> FaultPlan::pick(const FaultSubject& subject) {
    std::lock_guard lock(m_mutex);
    for (size_t index = 0; index < m_rules.size(); ++index) {
        Entry& entry = m_rules[index];
        const FaultRule& rule = entry.rule;
        if (rule.kind == FaultKind::CallLimit || !matches(rule, subject)) {
            continue;
        }
        // A used-up rule is passed over before its match counter moves. With times=2, the hits
        // counter goes 0, 1, 2 and the third candidate falls through to the next rule.
        if (rule.times >= 0 && entry.hits >= rule.times) {
            continue;
        }
        const std::uint64_t n = entry.matched++;
        // Mixing in the position gives two rules with the same rate separate sequences of draws.
        const std::uint64_t draw = mixBits(m_seed ^ mixBits(index + 1) ^ mixBits(n + 0x1000));
        // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53. The
        // result stays below 1, so rate 1 hits every time and rate 0 never does.
        const double unit = static_cast<double>(draw >> 11) / 9007199254740992.0; // [0, 1)
        if (unit < rule.rate) {
            ++entry.hits;
            return rule;
        }
    }
    return std::nullopt;
}

bool FaultPlan::callLimited(const FaultSubject& subject, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(m_mutex);
    bool refused = false;
    for (Entry& entry : m_rules) {
        const FaultRule& rule = entry.rule;
        if (rule.kind != FaultKind::CallLimit || !matches(rule, subject)) {
            continue;
        }
        // Times are appended in call order, so expired ones are dropped from the front. With
        // calls=2 and answers at 0.0 s and 0.4 s, a call at 0.9 s is refused; at 1.0 s the first
        // has expired and the call goes through.
        while (!entry.answered.empty() && now - entry.answered.front() >= std::chrono::seconds(1)) {
            entry.answered.pop_front();
        }
        if (static_cast<int>(entry.answered.size()) >= rule.callsPerSecond &&
            (rule.times < 0 || entry.hits < rule.times)) {
            ++entry.hits;
            // No early return: each full limit that matches counts its own hit.
            refused = true;
        }
    }
    // Recording waits until every limit has agreed, so a call refused by one limit takes no room
    // in another.
    if (!refused) {
        for (Entry& entry : m_rules) {
            if (entry.rule.kind == FaultKind::CallLimit && matches(entry.rule, subject)) {
                entry.answered.push_back(now);
            }
        }
    }
    return refused;
}

} // namespace quorlin::service
