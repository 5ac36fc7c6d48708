#include "communication/ping_verdict.h"

#include <curl/curl.h>

#include <optional>

#include "agentcommon/CorvaneCommon.h"
#include "communication/pinned_certificate.h"
#include "install/install_keys.h"
#include "install/printable_text.h"

namespace Ardentis {
namespace {

constexpr std::size_t kShortPin = 8 + 12;  // "sha256//" and 12 of the 44 base64 digits

// One row per error the ping names after a transfer: the step it stops at and its
// message, which reads lead, "the configuration server at host:port", tail and libcurl's
// detail in parentheses. A row without lead has a message of its own, made below.
struct TransferError {
    int code;
    const char* step;
    const char* lead;
    const char* tail;
};

constexpr TransferError kTransferErrors[] = {
    {CURLE_COULDNT_RESOLVE_HOST, "the name lookup", "Cannot resolve the host name of ", ""},
    {CURLE_COULDNT_RESOLVE_PROXY, "the name lookup", nullptr, nullptr},
    {CURLE_COULDNT_CONNECT, "the connection", "Cannot connect to ", ""},
    {CURLE_OPERATION_TIMEDOUT, "waiting for the server", "No answer in time from ", ""},
    {CURLE_SSL_CONNECT_ERROR, "the TLS handshake", "The TLS handshake with ", " failed"},
    {CURLE_PEER_FAILED_VERIFICATION, "the server's certificate", "The certificate of ",
     " is not valid for that address"},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, "the server's certificate", nullptr, nullptr},
    {CURLE_WEIRD_SERVER_REPLY, "the transfer", "No complete HTTP answer from ", ""},
    {CURLE_OUT_OF_MEMORY, "the transfer", "The answer of ", " has a header too large to read"},
    {CURLE_HTTP_RETURNED_ERROR, "the HTTP status", nullptr, nullptr},
};
// Any other code: libcurl's own words.
constexpr TransferError kOtherTransferError = {CURLE_OK, "the transfer", nullptr, nullptr};

const TransferError& RowOf(int code) {
    for (const TransferError& row : kTransferErrors) {
        if (row.code == code) return row;
    }
    return kOtherTransferError;
}

const char* StepOf(int code, long status) {
    if (code == CURLE_HTTP_RETURNED_ERROR && (status == 401 || status == 403))
        return "the credentials";
    return RowOf(code).step;
}

std::string Short(const std::string& pin) {
    return pin.size() > kShortPin ? pin.substr(0, kShortPin) + "..." : pin;
}

// libcurl's detail in parentheses, or nothing when it gave none.
std::string Why(const PingFacts& facts) {
    return facts.detail.empty() ? std::string() : " (" + corvane::Printable(facts.detail) + ")";
}

std::string Message(int code, const PingFacts& facts) {
    const std::string server = "the configuration server at " + facts.target.hostPort;
    const std::string why = Why(facts);
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        if (facts.tls.certificate)
            return PinMismatchMessage(facts.target.hostPort, facts.tls.certificate->pin,
                                      facts.target.pinnedKey);
        return "The certificate of " + server + " does not match the one pinned in " +
               std::string(kPinnedCertificateFile) +
               "; if the server's certificate was replaced on purpose, check the new one, then " +
               RepinAdvice();
    }
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return "The configuration server at " + facts.target.hostPort + " answered " +
               StatusText(facts.answer.statusLine, facts.answer.status);
    const TransferError& row = RowOf(code);
    if (!row.lead)
        return "The ping of " + server +
               " failed: " + curl_easy_strerror(static_cast<CURLcode>(code)) + why;
    return row.lead + server + row.tail + why;
}

// The message when the failure is the proxy's: its name does not resolve, it refuses the
// connection, it wants credentials, it refuses the tunnel, it does not answer the CONNECT
// in time or closes the connection before answering it. Nothing when no proxy was in use
// or the tunnel was open: what failed then is the server's.
std::optional<std::string> ProxyMessage(const PingFacts& facts) {
    const PingProxy& used = facts.route.proxy;
    const int result = facts.result;
    if (used.url.empty() || result == CURLE_OK) return std::nullopt;
    const std::string proxy = "the proxy " + used.url;
    const std::string server = "the configuration server at " + facts.target.hostPort;
    if (result == CURLE_COULDNT_RESOLVE_PROXY)
        return "Cannot resolve the host name of " + proxy + " on the way to " + server + Why(facts);
    const long answer = used.connectCode;
    if (answer == 407)
        return "The proxy " + used.url + " wants credentials (407) before it opens a tunnel to " +
               server + "; give them in the proxy variable as http://user:password@host:port/";
    if (answer != 0 && (answer < 200 || answer > 299))
        return "The proxy " + used.url + " refused the tunnel to " + server + ": it answered " +
               StatusText(used.connectStatusLine, answer);
    // Once the proxy has answered the CONNECT, what fails is the server's.
    if (answer != 0 || used.tunnelOpen || !used.connectStatusLine.empty()) return std::nullopt;
    switch (result) {
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to " + proxy + " on the way to " + server + Why(facts);
        case CURLE_OPERATION_TIMEDOUT:
            return "No answer in time from " + proxy + " on the way to " + server + Why(facts);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            return "The proxy " + used.url +
                   " closed the connection before it opened a tunnel to " + server + Why(facts);
        default:
            return std::nullopt;
    }
}

PingError Failure(int code, const PingFacts& facts, std::string message) {
    // A lookup that outlived the connect timeout ends as a timeout (28), at the lookup.
    return {code, std::move(message),
            facts.route.lookupTimedOut ? "the name lookup" : StepOf(code, facts.answer.status)};
}

// An error of the pinned certificate file, whose message begins with its name.
PingError PinnedFileError(int code, const std::string& rest) {
    return {code, std::string(kPinnedCertificateFile) + rest, "the pinned certificate file"};
}

}  // namespace

// "401 Unauthorized" from "HTTP/1.1 401 Unauthorized". The server (or the proxy) chose the
// words: they reach the console and the log only printable and bounded.
std::string StatusText(const std::string& statusLine, long status) {
    const std::size_t space = statusLine.find(' ');
    return space == std::string::npos
               ? std::to_string(status)
               : corvane::Printable(std::string_view(statusLine).substr(space + 1));
}

PingError ClassifyTransfer(const PingFacts& facts) {
    const std::string& hostPort = facts.target.hostPort;
    if (!facts.tls.refusal.empty())
        return Failure(CURLE_PEER_FAILED_VERIFICATION, facts,
                       "The certificate of the configuration server at " + hostPort +
                           " is refused on first contact: " + facts.tls.refusal +
                           "; nothing was sent and nothing pinned");
    if (facts.tls.certificateChanged)
        return Failure(CURLE_PEER_FAILED_VERIFICATION, facts,
                       "The configuration server at " + hostPort +
                           " presented a second, different certificate in the same connection; "
                           "the ping was ended and nothing pinned");

    int code = facts.result;
    // libcurl calls an answer that is not HTTP "HTTP/0.9", and takes a connection closed
    // in the middle of the headers for a complete answer.
    if (code == CURLE_UNSUPPORTED_PROTOCOL || (code == CURLE_OK && !facts.answer.headersEnded))
        code = CURLE_WEIRD_SERVER_REPLY;
    if (code == CURLE_WRITE_ERROR && facts.answer.bodyCut) code = CURLE_OK;
    const long status = facts.answer.status;
    if (code == CURLE_OK && (status < 200 || status > 299)) code = CURLE_HTTP_RETURNED_ERROR;
    if (code == CURLE_OK) return {};
    if (std::optional<std::string> proxy = ProxyMessage(facts))
        return {code, std::move(*proxy), "the proxy"};
    return Failure(code, facts, Message(code, facts));
}

PingError TokenRefused() {
    return {CURLE_BAD_FUNCTION_ARGUMENT,
            std::string(corvane::kTokenKey) +
                " in install_config.txt holds a control character (such as a carriage return "
                "or a tab); the ping is refused so that nothing else goes out with it: write "
                "the token alone on its line",
            "the configuration"};
}

PingError PinnedFileUnusable(const std::string& why) {
    return PinnedFileError(CURLE_SSL_CACERT_BADFILE,
                           " cannot be used: " + why +
                               "; replace it with the configuration server's certificate in PEM "
                               "form, or delete it so that the next ping trusts the server");
}

PingError PinnedFileUnwritable(const std::string& why) {
    return PinnedFileError(CURLE_WRITE_ERROR,
                           " cannot be written (" + why +
                               "), so the server's certificate could not be pinned on first "
                               "contact and nothing was sent; run the check as a member of the "
                               "agent's group, or put the configuration server's certificate "
                               "there in PEM form");
}

PingError TransferNotStarted() {
    return {CURLE_FAILED_INIT, "Cannot start a transfer", "the transfer"};
}

std::string PinMismatchMessage(const std::string& hostPort, const std::string& presented,
                               const std::string& pinned) {
    return "The configuration server at " + hostPort + " presents key " + Short(presented) +
           ", not the key " + Short(pinned) + " pinned in " + std::string(kPinnedCertificateFile) +
           "; compare the presented key with the server's owner, then " + RepinAdvice();
}

}  // namespace Ardentis
