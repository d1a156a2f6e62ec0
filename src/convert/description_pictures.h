#pragma once

// The pictures of an offer and the cleaning of its description: main pictures get names made
// from the MD5 digest of their address, description pictures are saved under the last segment
// of their address and the description is rewritten to point at the saved files.

#include "convert/offer_json_fwd.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorlin {

// One file for a picture worker: fetch url, save it at path.
struct PictureJob {
    std::string url;
    std::filesystem::path path;
};

using TraceFn = std::function<void(const std::string&)>;

struct MainPictures {
    std::string picture;        // digest:1:position:|; per picture
    std::string picture_status; // 1; per picture
    std::vector<PictureJob> jobs;
    bool cancelled = false;
};

// Main pictures of the "imageList" array. Pictures whose file already exists in pictureFolder are
// not fetched again. The cancel flag is tested before each picture; when set, the lists hold what
// was added before it.
MainPictures collectMainPictures(const OfferJson& imageList, const std::filesystem::path& pictureFolder,
                                 const std::string& extension, const std::atomic<bool>* cancel,
                                 const TraceFn& trace);

// Addresses of the description's pictures (src=" and background="http:// markers), without
// duplicates, in order of discovery. Sets cancelled when the flag stopped a scan.
std::vector<std::string> scanDescriptionPictures(const std::string& description,
                                                 const std::atomic<bool>* cancel, bool& cancelled);

// The local file name of a description picture address, or empty when it must not be saved.
// The name is the text after the address's last "/", from outside data: slashes, backslashes
// and colons are removed, so it cannot reach outside the description picture folder, the
// characters a picture worker strips from paths are stripped here already, and "", "." and ".."
// are refused.
std::string descriptionPictureName(const std::string& address);

// The file address the description is rewritten to for a picture saved in folder under name.
std::string localPictureAddress(const std::filesystem::path& folder, const std::string& name);

// For a description already cleaned (cleanDescription) and the addresses scanned from it before:
// decodes the entities of each address the same way, then replaces each decoded address in the
// description by its local file address and returns the jobs (fetch the decoded address, save it
// under the name made from it). Rewriting after the cleaning keeps the link exactly the saved
// file's path, whatever "&amp;" the address or the folder holds.
std::vector<PictureJob> localiseDescriptionPictures(std::string& description,
                                                    const std::vector<std::string>& addresses,
                                                    const std::filesystem::path& descFolder);

// Decodes the HTML entities the marketplace leaves in descriptions, in one pass per entity.
void cleanDescription(std::string& description);

// Removes the opening tags of links ("<a " and "<A " tags, traced once each) and the upper-case
// "</A>" and "<A>". Returns false when the cancel flag stopped a scan.
bool removeLinks(std::string& description, const std::atomic<bool>* cancel, const TraceFn& trace);

} // namespace quorlin
