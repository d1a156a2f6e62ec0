#pragma once

// Relay calls to the maker's data service: the form envelope every open-platform operation
// travels in, and how callers recognise and show an error reply. Safe to call from any thread.

#include "base/diagnostics.h"
#include "catalog/service_settings.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// What postHttps returns for every failure of the call itself (status, time-out, connection).
inline constexpr const char* kRelayFailureReply =
    "<error_response><msg>与淘宝网络通讯错误，请稍后重试.</msg></error_response>";

// True for a host under the reserved ".example" domain (the default until the user sets one): it
// can never answer, so no request is sent to it and the call fails at once.
bool isPlaceholderServiceHost(const std::string& host);

// The form body of a relay call: the lines, then "codeid=" + the encoded user code and
// "nvversion=" + the program version, joined by "&" with the values as plain UTF-8 text.
std::string relayBody(const ServiceConnection& app, const std::vector<std::string>& lines);

// Posts the operation's parameter lines ("name=value", in the caller's order) to openApiUrl,
// followed by codeid and nvversion, and returns the reply body (UTF-8). Never throws: any failure
// gives kRelayFailureReply. A set cancel flag aborts the transfer (the result is then the failure
// reply; callers that cancelled check their flag first). sink may be null.
std::string postHttps(const ServiceConnection& app, const std::vector<std::string>& lines,
                      DiagnosticSink* sink, const std::atomic<bool>* cancel = nullptr);

// What an error reply that names no reason shows after "错误原因: ".
inline constexpr const char* kUnexplainedError = "数据服务没有说明原因";

// A reply is an error reply when it contains an error_response element ("<error_response>",
// "<error_response/>" or the tag with attributes).
bool isErrorReply(const std::string& reply);

// msg + "," + sub_code + "," + sub_msg of an error reply (each empty when missing), as XML text;
// kUnexplainedError when all three are missing or blank.
std::string errorReplyText(const std::string& reply);

// An element's content as the text it stands for: the five predefined entities and character
// references (&#20013; &#x4E2D;) decoded once, so "&amp;lt;" is "&lt;", and CDATA sections taken
// as they stand. A reference that names no character is kept as written.
std::string xmlText(std::string_view content);

// The secrets of the settings in every form they may take in a diagnostic text.
std::vector<std::string> serviceSecrets(const ServiceConnection& app);

} // namespace quorlin
