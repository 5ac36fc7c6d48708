#include "communication/ping_verdict.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "agentcommon/CorvaneCommon.h"
#include "install/install_keys.h"
#include "util/printable_text.h"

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
    {CURLE_COULDNT_RESOLVE_HOST, "the name lookup", nullptr, nullptr},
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

std::string Short(const std::string& pin) {
    return pin.size() > kShortPin ? pin.substr(0, kShortPin) + "..." : pin;
}

// libcurl's detail in parentheses, or nothing when it gave none.
std::string Why(const PingFacts& facts) {
    return facts.detail.empty() ? std::string() : " (" + facts.detail + ")";
}

std::string Server(const PingFacts& facts) {
    return "the configuration server at " + facts.target.hostPort;
}

bool IsAddress(const std::string& host) {
    return !host.empty() && (host.find(':') != std::string::npos ||
                             std::all_of(host.begin(), host.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || c == '.';
                             }));
}

// The resolver's part: the server's name did not resolve, or not in time.
std::optional<PingError> LookupFailure(const PingFacts& facts, int code) {
    const std::string& host = facts.target.host;
    if (code == CURLE_OPERATION_TIMEDOUT && facts.route.lookupTimedOut)
        return PingError{code,
                         "No answer in time from the resolver for the host name " + host + " of " +
                             Server(facts) + " (within the connect timeout of " +
                             std::to_string(facts.target.connectTimeoutSeconds) + " s, " +
                             std::string(corvane::kConnectTimeoutKey) +
                             "); the configuration server was not contacted: check this "
                             "machine's name servers",
                         "the name lookup"};
    if (code != CURLE_COULDNT_RESOLVE_HOST) return std::nullopt;
    const bool name = facts.route.lookup == platform::LookupFailure::NoSuchName ||
                      facts.route.lookup == platform::LookupFailure::NoAddress;
    return PingError{
        code,
        "Cannot resolve the host name of " + Server(facts) + ": " +
            LookupCause(facts.route.lookup, host, facts.detail) +
            (name ? "; check " + std::string(corvane::kServerKey) + " in install_config.txt"
                  : std::string()),
        "the name lookup"};
}

// The server's part in a failed TLS handshake, told by what it asked for or refused.
std::optional<std::string> HandshakeCause(const PingFacts& facts) {
    const PingTls& tls = facts.tls;
    if (tls.certificateRequested || tls.alertReceived == SSL_AD_CERTIFICATE_REQUIRED)
        return "The configuration server at " + facts.target.hostPort +
               " asks for a client certificate, which the check does not have" + Why(facts) +
               "; ask its owner not to require one for this address";
    if (tls.renegotiationRefused)
        return "The configuration server at " + facts.target.hostPort +
               " asked to renegotiate TLS within the connection (as a server does to ask for a "
               "client certificate on one path), which the check refuses" +
               Why(facts) + "; ask its owner not to require a client certificate on this path";
    if (tls.alertReceived == SSL_AD_PROTOCOL_VERSION)
        return "The configuration server at " + facts.target.hostPort +
               " offers only TLS versions older than 1.2, which the check does not use" +
               Why(facts) + "; ask its owner to enable TLS 1.2 or 1.3";
    if (tls.alertReceived == SSL_AD_UNRECOGNIZED_NAME && IsAddress(facts.target.host))
        return "The configuration server at " + facts.target.hostPort +
               " wants the server's name in the TLS handshake (SNI), which is not sent to an "
               "address" +
               Why(facts) + "; write in " + std::string(corvane::kServerKey) +
               " the host name its certificate names";
    if (tls.alertReceived == SSL_AD_UNRECOGNIZED_NAME)
        return "The configuration server at " + facts.target.hostPort +
               " does not serve the name " + facts.target.host + Why(facts) + "; check " +
               std::string(corvane::kServerKey);
    return std::nullopt;
}

std::string Message(int code, const PingFacts& facts) {
    const std::string server = Server(facts);
    const std::string why = Why(facts);
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        if (facts.tls.certificate)
            return PinMismatchMessage(facts.target, facts.tls.certificate->pin);
        return "The certificate of " + server + " does not match the one pinned in " +
               std::string(kPinnedCertificateFile) +
               "; if the server's certificate was replaced on purpose, check the new one, then " +
               RepinAdvice(facts.target);
    }
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return "The configuration server at " + facts.target.hostPort + " answered " +
               StatusText(facts.answer.statusText, facts.answer.status);
    if (code == CURLE_OPERATION_TIMEDOUT && facts.answer.headersEnded && facts.answer.status != 0)
        return "The configuration server at " + facts.target.hostPort + " answered " +
               StatusText(facts.answer.statusText, facts.answer.status) +
               ", but the rest of its answer did not arrive within the timeout of " +
               std::to_string(facts.target.timeoutSeconds) + " s (" +
               std::string(corvane::kTimeoutKey) + ")";
    if (code == CURLE_OUT_OF_MEMORY && facts.answer.headersCut)
        return "The answer of " + server +
               " has more header and trailer lines than the check reads (" +
               std::to_string(kLargestHeaders / 1024) + " KiB)";
    if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_RECV_ERROR)
        if (std::optional<std::string> cause = HandshakeCause(facts)) return *cause;
    const TransferError& row = RowOf(code);
    if (!row.lead)
        return "The ping of " + server +
               " failed: " + curl_easy_strerror(static_cast<CURLcode>(code)) + why;
    return row.lead + server + row.tail + why;
}

const char* StepOf(int code, const PingFacts& facts) {
    if (code == CURLE_HTTP_RETURNED_ERROR &&
        (facts.answer.status == 401 || facts.answer.status == 403))
        return "the credentials";
    if (code == CURLE_OPERATION_TIMEDOUT && facts.answer.headersEnded && facts.answer.status != 0)
        return "the answer's body";
    if (code == CURLE_RECV_ERROR && HandshakeCause(facts)) return "the TLS handshake";
    return RowOf(code).step;
}

// An error of the pinned certificate file, whose message begins with its name.
PingError PinnedFileError(int code, const std::string& rest) {
    return {code, std::string(kPinnedCertificateFile) + rest, "the pinned certificate file"};
}

}  // namespace

std::string RepinAdvice() {
    return "remove " + std::string(kPinnedCertificateFile) + " to pin again";
}

std::string RepinAdvice(const PingTarget& target) {
    if (target.pinnedPath.empty()) return RepinAdvice();
    // In the package's layout only root, the folder's owner, and the file's owner may
    // remove it from the sticky config/ folder.
    const std::string& owner = target.pinnedOwner;
    const std::string who = owner.empty()     ? "as an administrator"
                            : owner == "root" ? "as root"
                                              : "as root or as " + owner + ", its owner";
    return "remove " + target.pinnedPath + " (" + who + ") to pin again";
}

std::string StatusText(const PrintableText& text, long status) {
    return text.empty() ? std::to_string(status) : text;
}

std::string LookupCause(platform::LookupFailure failure, const std::string& host,
                        const PrintableText& detail) {
    using platform::LookupFailure;
    switch (failure) {
        case LookupFailure::NoSuchName:
            return "the resolver answered that " + host + " does not exist (NXDOMAIN)";
        case LookupFailure::NoAddress:
            return "the resolver answered that " + host + " has no address";
        case LookupFailure::ServerFailure:
            return "the resolver failed to look " + host +
                   " up (SERVFAIL: the name servers behind it did not answer); ask its owner";
        case LookupFailure::Refused:
            return "the resolver refused to look " + host + " up; ask its owner";
        case LookupFailure::NoAnswer:
            return "no resolver answered in time; check this machine's name servers";
        case LookupFailure::Unreachable:
            return "no resolver could be reached; check this machine's name servers";
        case LookupFailure::Unknown:
            break;
    }
    return "the name " + host + " did not resolve" +
           (detail.empty() ? std::string() : " (" + detail + ")");
}

// The proxy's failures: its variable, its name, the connection to it, the TLS handshake
// with it, its answer to CONNECT, or its inspection of TLS.
namespace {

constexpr char kProxyStep[] = "the proxy";
constexpr char kProxyHandshakeStep[] = "the TLS handshake with the proxy";

PingError SettingError(const PingFacts& facts) {
    const PingProxy& proxy = facts.route.proxy;
    const bool scheme = proxy.settingProblem.starts_with("its scheme");
    return {scheme ? CURLE_UNSUPPORTED_PROTOCOL : CURLE_URL_MALFORMAT,
            "The proxy variable " + proxy.variable + " cannot be used: " + proxy.settingProblem +
                "; nothing was sent. Write it as http://user:password@host:port/ without blanks, "
                "with @ : / # in the user name or password written %40 %3A %2F %23",
            "the proxy variable"};
}

bool OffersBasic(const PingProxy& proxy) {
    return std::any_of(
        proxy.authSchemes.begin(), proxy.authSchemes.end(),
        [](const std::string& scheme) { return boost::algorithm::iequals(scheme, "Basic"); });
}

std::string Schemes(const PingProxy& proxy) {
    std::string text;
    for (const std::string& scheme : proxy.authSchemes) text += (text.empty() ? "" : ", ") + scheme;
    if (proxy.moreSchemes) text += " and " + std::to_string(proxy.moreSchemes) + " more";
    return text;
}

// Its answer to CONNECT, when that was no 2xx.
std::optional<std::string> AnswerMessage(const PingFacts& facts) {
    const PingProxy& proxy = facts.route.proxy;
    const long answer = proxy.connectCode ? proxy.connectCode : proxy.connectStatus;
    if (answer == 0 || (answer >= 200 && answer <= 299)) return std::nullopt;
    const std::string to = " before it opens a tunnel to " + Server(facts);
    if (answer == 407 && !proxy.authSchemes.empty() && !OffersBasic(proxy))
        return "The proxy " + proxy.url + " asks for " + Schemes(proxy) + " (407)" + to +
               "; the check answers only Basic: ask the proxy's owner to accept Basic from it or "
               "to let this machine through without credentials";
    if (answer == 407 && proxy.credentials)
        return "The proxy " + proxy.url + " refused the credentials of the user '" + proxy.user +
               "' (407)" + to + "; check the user name and password in " + proxy.variable;
    if (answer == 407)
        return "The proxy " + proxy.url + " wants credentials (407)" + to +
               "; give them in the proxy variable as http://user:password@host:port/";
    const std::string said = StatusText(proxy.connectStatusText, answer);
    if (answer >= 500 && answer <= 599)
        return "The proxy " + proxy.url + " could not reach " + Server(facts) + ": it answered " +
               said +
               (boost::algorithm::icontains(proxy.reason, "dns")
                    ? " (it could not resolve " + facts.target.host + ")"
                    : std::string()) +
               "; check that the proxy can resolve and reach " + facts.target.hostPort;
    return "The proxy " + proxy.url + " refused the tunnel to " + Server(facts) + ": it answered " +
           said;
}

// Before the tunnel opened: the way to the proxy and the handshake with it.
std::optional<PingError> BeforeTunnel(const PingFacts& facts, int code) {
    const PingProxy& proxy = facts.route.proxy;
    const std::string proxyText = "the proxy " + proxy.url;
    const std::string onTheWay = " on the way to " + Server(facts);
    const auto failed = [code](std::string message, const char* step = kProxyStep) {
        return PingError{code, std::move(message), step};
    };
    if (code == CURLE_COULDNT_RESOLVE_PROXY)
        return failed("Cannot resolve the host name of " + proxyText + onTheWay + ": " +
                          LookupCause(facts.route.lookup, proxy.host, facts.detail),
                      "the name lookup");
    if (code == CURLE_OUT_OF_MEMORY && facts.answer.headersCut)
        return failed("The proxy " + proxy.url + " sent more header lines than the check reads (" +
                      std::to_string(kLargestHeaders / 1024) +
                      " KiB) in its answer to the CONNECT for " + Server(facts));
    if (proxy.httpsScheme && !proxy.connectAnswered && code == CURLE_PEER_FAILED_VERIFICATION)
        return failed("The certificate of " + proxyText + onTheWay + " is not trusted" +
                          Why(facts) +
                          "; an https:// proxy needs a certificate from this machine's "
                          "certificate authorities",
                      kProxyHandshakeStep);
    if (proxy.httpsScheme && !proxy.connectAnswered && code == CURLE_SSL_CONNECT_ERROR)
        return failed("The TLS handshake with " + proxyText + onTheWay + " failed" + Why(facts) +
                          "; a proxy that speaks plain HTTP is written http://host:port/, even in "
                          "https_proxy: check " +
                          proxy.variable,
                      kProxyHandshakeStep);
    if (proxy.connectAnswered) return std::nullopt;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return failed("Cannot connect to " + proxyText + onTheWay + Why(facts));
        case CURLE_OPERATION_TIMEDOUT:
            return failed("No answer in time from " + proxyText + onTheWay + Why(facts));
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            if (!proxy.connected) return std::nullopt;
            return failed("The proxy " + proxy.url +
                          " closed the connection before it opened a tunnel to " + Server(facts) +
                          Why(facts));
        default:
            return std::nullopt;
    }
}

PingError Inspection(const PingFacts& facts) {
    const PingTarget& target = facts.target;
    const std::string pin =
        target.pinnedPath.empty() ? "the pinned certificate" : target.pinnedPath;
    return {CURLE_SSL_PINNEDPUBKEYNOTMATCH,
            "The configuration server at " + target.hostPort + ", reached through the proxy " +
                facts.route.proxy.url + ", presents a certificate issued by " +
                facts.tls.certificate->issuer + ", not by " + target.pinnedIssuer +
                " as the pinned one: the proxy most likely inspects TLS and presents keys of its "
                "own. Ask the proxy's owner to exempt " +
                target.hostPort + " from inspection; keep " + pin,
            kProxyStep};
}

}  // namespace

bool InspectionLikely(const PingFacts& facts) {
    return facts.route.proxy.tunnelOpen && facts.tls.certificate &&
           !facts.target.pinnedIssuer.empty() &&
           facts.tls.certificate->issuer != facts.target.pinnedIssuer;
}

std::optional<PingError> ProxyFailure(const PingFacts& facts, int code) {
    const PingProxy& proxy = facts.route.proxy;
    if (proxy.variable.empty() || code == CURLE_OK) return std::nullopt;
    if (!proxy.settingProblem.empty()) return SettingError(facts);
    if (code == CURLE_ABORTED_BY_CALLBACK && !proxy.connected)
        return PingError{code,
                         "libcurl did not connect through the proxy " + proxy.url + " named by " +
                             proxy.variable + ", so nothing was sent; check that variable",
                         "the proxy variable"};
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH && InspectionLikely(facts)) return Inspection(facts);
    // Once the tunnel is open, what fails is the server's.
    if (proxy.tunnelOpen) return std::nullopt;
    if (std::optional<std::string> answer = AnswerMessage(facts))
        return PingError{code, std::move(*answer), kProxyStep};
    return BeforeTunnel(facts, code);
}

PingError ClassifyTransfer(const PingFacts& facts) {
    const std::string& hostPort = facts.target.hostPort;
    if (!facts.tls.refusal.empty())
        return {CURLE_PEER_FAILED_VERIFICATION,
                "The certificate of the configuration server at " + hostPort +
                    " is refused on first contact: " + facts.tls.refusal +
                    "; nothing was sent and nothing pinned",
                "the server's certificate"};
    if (facts.tls.certificateChanged)
        return {CURLE_PEER_FAILED_VERIFICATION,
                "The configuration server at " + hostPort +
                    " presented a second, different certificate in the same connection; "
                    "the ping was ended and nothing pinned",
                "the server's certificate"};

    int code = facts.result;
    // libcurl calls an answer that is not HTTP "HTTP/0.9", and takes a connection closed
    // in the middle of the headers for a complete answer.
    if (code == CURLE_UNSUPPORTED_PROTOCOL || (code == CURLE_OK && !facts.answer.headersEnded))
        code = CURLE_WEIRD_SERVER_REPLY;
    if (code == CURLE_WRITE_ERROR && facts.answer.bodyCut) code = CURLE_OK;
    if (code == CURLE_WRITE_ERROR && facts.answer.headersCut) code = CURLE_OUT_OF_MEMORY;
    const long status = facts.answer.status;
    if (code == CURLE_OK && (status < 200 || status > 299)) code = CURLE_HTTP_RETURNED_ERROR;
    if (code == CURLE_OK) return {};
    // The parties in the order the ping meets them: the proxy, the resolver, the server.
    if (std::optional<PingError> proxy = ProxyFailure(facts, code)) return std::move(*proxy);
    if (std::optional<PingError> lookup = LookupFailure(facts, code)) return std::move(*lookup);
    return {code, Message(code, facts), StepOf(code, facts)};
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

PingError AddressRefused(const util::Error& refusal) {
    return {static_cast<std::int32_t>(refusal.code), refusal.reason, "the configuration"};
}

PingError TransferNotStarted() {
    return {CURLE_FAILED_INIT, "Cannot start a transfer", "the transfer"};
}

std::string PinMismatchMessage(const PingTarget& target, const std::string& presented) {
    return "The configuration server at " + target.hostPort + " presents key " + Short(presented) +
           ", not the key " + Short(target.pinnedKey) + " pinned in " +
           std::string(kPinnedCertificateFile) +
           "; compare the presented key with the server's owner, then " + RepinAdvice(target);
}

}  // namespace Ardentis
