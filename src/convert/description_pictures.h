#pragma once

// The pictures of an offer and the cleaning of its description: main pictures get names made
// from the MD5 digest of their address, description pictures are saved under the last segment
// of their address (with its query) and the description is rewritten to point at the saved files.

#include "convert/offer_json_fwd.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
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

// A description picture as it is fetched and saved: the address it is fetched from and the name
// of its file in the description picture folder. Both the download and the rewritten link come
// from here, so a link always names the file saved for it.
struct DescriptionPicture {
    std::string url;  // without its fragment; a protocol-relative "//host/..." is fetched over http
    std::string name; // the file name, never empty
};

// The picture of a description address (its entities already decoded), or nullopt when it must
// not be saved. The name is the last segment of the address's path followed by its query, from
// outside data: the fragment is no part of it, slashes, backslashes and colons are removed, so it
// cannot reach outside the description picture folder, the characters a picture worker strips
// from paths are stripped here already, and "", "." and ".." are refused.
std::optional<DescriptionPicture> descriptionPicture(const std::string& address);

// The file: address the description is rewritten to for a picture saved in folder under name.
// Only what would end the attribute or change the address's meaning is percent-encoded: a double
// quote, "%", "#", "?", a space, a control character (and, outside Windows, a backslash), and an
// "&" that begins one of the entities cleanDescription decodes ("&amp;", "&lt;" ...); every
// other character, "!", "(", ")", "," and Chinese ones included, stays as the saved file's name
// has it, so the link reads as the file's path.
std::string localPictureAddress(const std::filesystem::path& folder, const std::string& name);

struct LocalisedPictures {
    std::vector<PictureJob> jobs; // one per distinct file to fetch, in order of discovery
    bool cancelled = false;
};

// Points the description's pictures at local files, before the description is cleaned
// (cleanDescription). The picture addresses are the values of src="..." attributes and of
// background="http://..." attributes, each value read up to its closing quote and decoded as
// cleanDescription decodes it; each such value that names a picture is replaced as a whole by its
// local file address (which holds no entity, so the cleaning leaves it as it is), and nothing else
// in the description is touched. The jobs list each distinct fetch and file once; src values come
// before background values. The cancel flag is tested before each value; when it is set, the scan
// stops and cancelled is set.
LocalisedPictures localiseDescriptionPictures(std::string& description,
                                              const std::filesystem::path& descFolder,
                                              const std::atomic<bool>* cancel);

// Decodes the HTML entities the marketplace leaves in descriptions, in one pass per entity.
void cleanDescription(std::string& description);

// Removes the opening tags of links ("<a " and "<A " tags, traced once each) and the upper-case
// "</A>" and "<A>". Returns false when the cancel flag stopped a scan.
bool removeLinks(std::string& description, const std::atomic<bool>* cancel, const TraceFn& trace);

} // namespace quorlin
