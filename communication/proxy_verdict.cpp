#include "communication/proxy_verdict.h"

#include <curl/curl.h>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <string>

#include "communication/ping_verdict.h"
#include "util/printable_text.h"

namespace Ardentis {
namespace {

constexpr char kProxyStep[] = "the proxy";

std::string Server(const PingFacts& facts) {
    return "the configuration server at " + facts.target.hostPort;
}

// libcurl's words in parentheses, or nothing when it gave none.
std::string Why(const PingFacts& facts) {
    return facts.detail.empty() ? std::string() : " (" + util::Printable(facts.detail) + ")";
}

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
    const std::string said = StatusText(proxy.connectStatusLine, answer);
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
std::optional<std::string> BeforeTunnel(const PingFacts& facts, int code) {
    const PingProxy& proxy = facts.route.proxy;
    const std::string proxyText = "the proxy " + proxy.url;
    const std::string onTheWay = " on the way to " + Server(facts);
    if (code == CURLE_COULDNT_RESOLVE_PROXY)
        return "Cannot resolve the host name of " + proxyText + onTheWay + ": " +
               LookupCause(facts.route.lookup, proxy.host, facts.detail);
    if (code == CURLE_OUT_OF_MEMORY && facts.answer.headersCut)
        return "The proxy " + proxy.url + " sent more header lines than the check reads (" +
               std::to_string(kLargestHeaders / 1024) + " KiB) in its answer to the CONNECT for " +
               Server(facts);
    if (proxy.httpsScheme && proxy.connectStatusLine.empty() &&
        code == CURLE_PEER_FAILED_VERIFICATION)
        return "The certificate of " + proxyText + onTheWay + " is not trusted" + Why(facts) +
               "; an https:// proxy needs a certificate from this machine's certificate "
               "authorities";
    if (proxy.httpsScheme && proxy.connectStatusLine.empty() && code == CURLE_SSL_CONNECT_ERROR)
        return "The TLS handshake with " + proxyText + onTheWay + " failed" + Why(facts) +
               "; a proxy that speaks plain HTTP is written http://host:port/, even in "
               "https_proxy: check " +
               proxy.variable;
    if (!proxy.connectStatusLine.empty()) return std::nullopt;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to " + proxyText + onTheWay + Why(facts);
        case CURLE_OPERATION_TIMEDOUT:
            return "No answer in time from " + proxyText + onTheWay + Why(facts);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            if (!proxy.connected) return std::nullopt;
            return "The proxy " + proxy.url +
                   " closed the connection before it opened a tunnel to " + Server(facts) +
                   Why(facts);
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
    const char* step =
        code == CURLE_COULDNT_RESOLVE_PROXY ? "the name lookup"
        : proxy.httpsScheme && proxy.connectStatusLine.empty() &&
                (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION)
            ? "the TLS handshake with the proxy"
            : kProxyStep;
    if (std::optional<std::string> answer = AnswerMessage(facts))
        return PingError{code, std::move(*answer), kProxyStep};
    if (std::optional<std::string> before = BeforeTunnel(facts, code))
        return PingError{code, std::move(*before), step};
    return std::nullopt;
}

}  // namespace Ardentis
