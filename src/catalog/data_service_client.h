#pragma once

// The client of the maker's data service: the form envelope every open-platform operation travels
// in, the calls themselves, and how callers recognise and show an error reply. Safe to call from
// any thread.

#include "base/diagnostics.h"
#include "catalog/service_settings.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

struct HttpResponse;

// True for a host under the reserved ".example" domain (the default until the user sets one): it
// can never answer, so no request is sent to it and the call fails at once.
bool isPlaceholderServiceHost(const std::string& host);

// The form body of a relay call: the lines, then "codeid=" + the encoded user code and
// "nvversion=" + the program version, joined by "&" with the values as plain UTF-8 text.
std::string relayBody(const ServiceConnection& app, const std::vector<std::string>& lines);

// How a call to the data service ended. A reply that arrived may still be an error reply
// (isErrorReply); what a failure shows is up to the caller that shows it.
struct [[nodiscard]] ServiceReply {
    enum class Outcome { Arrived, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    std::string body;    // for Arrived: the reply (UTF-8)
    std::string failure; // for Failed: why no reply came (the network error text)
    // For Failed: the https host's certificate was refused (failure says why, in Chinese).
    bool secureConnectionRefused = false;

    bool arrived() const { return outcome == Outcome::Arrived; }
    bool cancelled() const { return outcome == Outcome::Cancelled; }
};

// The one client of the data service: every call goes to the service the settings name, writes
// its request line (address + "?" + parameters, secrets masked) to the diagnostic box while the
// box is shown, and ends in a ServiceReply. Calls block their thread; a set cancel
// flag aborts the transfer, and the call then ends Cancelled. sink and cancel may be null. Safe to
// use from any thread.
class DataServiceClient {
  public:
    DataServiceClient(ServiceConnection app, DiagnosticSink* sink, const std::atomic<bool>* cancel = nullptr);

    // An open-platform operation through the relay: the parameter lines ("name=value", in the
    // caller's order) in the relay envelope, posted as HTTP/1.0 (asking to keep the connection for
    // the next call) with a 3.5 s read time-out. Any
    // 2xx reply arrives; the page of an HTTP error status goes to the box even while it is hidden.
    // Never throws.
    ServiceReply relayCall(const std::vector<std::string>& lines) const;

    // The offer request's way: the same envelope and address, posted with the browser agent text,
    // the service's page as referer and 10 s time-outs. Only a reply with status 200 or 206
    // arrives; it goes to the box while the box is shown. Only running out of memory throws.
    ServiceReply browserCall(const std::vector<std::string>& lines, const std::string& userAgent) const;

    // GET flowUrl + "?codeid=" + the encoded user code, with a 3 s read time-out; any 2xx reply
    // arrives. Never throws.
    ServiceReply quotaCall() const;

  private:
    // Which statuses make a reply arrive: any 2xx, or only 200 and 206.
    enum class Accepted { AnySuccess, WholeOrPartial };
    // Whether the page of an HTTP error status goes to the box even while it is hidden.
    enum class ErrorPage { ToBox, Dropped };

    void note(const std::string& text) const;
    // The reply of a finished transfer: Cancelled once the cancel flag is set, Arrived for an
    // accepted status, otherwise Failed with the network error text.
    ServiceReply replyOf(HttpResponse response, Accepted accepted, ErrorPage errorPage) const;

    ServiceConnection m_app;
    DiagnosticSink* m_sink;
    const std::atomic<bool>* m_cancel;
};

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
