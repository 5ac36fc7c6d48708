#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "communication/ping_verdict.h"
#include "communication/proxy_notes.h"
#include "communication/route_trace.h"

namespace Ardentis {
namespace {

constexpr char kServer[] = "the configuration server at 127.0.0.1:8443";

// The proxy after libcurl named proxy (from https_proxy) and the proxy answered lines.
PingProxy Through(const std::string& proxy, const std::vector<std::string>& lines = {}) {
    PingProxy facts;
    NoteProxyText(facts, "Uses proxy env variable https_proxy == '" + proxy + "'");
    for (const std::string& line : lines) NoteProxyHeader(facts, line + "\r\n");
    return facts;
}

PingFacts Transfer(const PingProxy& proxy, CURLcode result, long connectCode,
                   const std::string& detail = "") {
    PingFacts facts;
    facts.target.host = "127.0.0.1";
    facts.target.hostPort = "127.0.0.1:8443";
    facts.route.proxy = proxy;
    facts.route.proxy.connectCode = connectCode;
    facts.result = result;
    facts.detail = detail;
    return facts;
}

// The report's message, when the verdict puts the failure at the proxy.
std::string Message(const PingProxy& proxy, CURLcode result, long connectCode,
                    const std::string& detail = "") {
    const PingError error = ClassifyTransfer(Transfer(proxy, result, connectCode, detail));
    EXPECT_EQ(error.code, result);
    return std::string(error.step) == "the proxy" ? error.message : "(not the proxy's)";
}

// The route's lines in the log's order.
std::vector<std::string> Lines(const PingFacts& facts) {
    return RouteTrace(facts);
}

TEST(ProxyFailure, NamesTheProxyWithoutItsCredentials) {
    const PingProxy facts = Through("http://agent:s3cret@127.0.0.1:8080");
    EXPECT_EQ(facts.url, "http://127.0.0.1:8080/");
    EXPECT_EQ(facts.variable, "https_proxy");
    const std::string p = "the proxy http://127.0.0.1:8080/";
    EXPECT_EQ(Message(facts, CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: x"),
              "Cannot resolve the host name of " + p + " on the way to " + kServer +
                  " (Could not resolve proxy: x)");
    EXPECT_EQ(Message(facts, CURLE_COULDNT_CONNECT, 0, "Failed \x1b"),
              "Cannot connect to " + p + " on the way to " + kServer + " (Failed \\x1b)");
    EXPECT_EQ(Message(facts, CURLE_OPERATION_TIMEDOUT, 0),
              "No answer in time from " + p + " on the way to " + kServer);
    EXPECT_EQ(Message(facts, CURLE_RECV_ERROR, 0, "Proxy CONNECT aborted"),
              "The proxy http://127.0.0.1:8080/ closed the connection before it opened a tunnel "
              "to " +
                  std::string(kServer) + " (Proxy CONNECT aborted)");
}

TEST(ProxyFailure, ItsAnswerToConnect) {
    const PingProxy wants =
        Through("http://127.0.0.1:8080",
                {"HTTP/1.1 407 Proxy Authentication Required",
                 "Proxy-Authenticate: Basic realm=\"x\"", "proxy-authenticate: Negotiate", "", ""});
    EXPECT_EQ(wants.authSchemes, (std::vector<std::string>{"Basic", "Negotiate"}));
    EXPECT_EQ(Message(wants, CURLE_RECV_ERROR, 407, "CONNECT tunnel failed, response 407"),
              "The proxy http://127.0.0.1:8080/ wants credentials (407) before it opens a tunnel "
              "to " +
                  std::string(kServer) +
                  "; give them in the proxy variable as http://user:password@host:port/");
    const PingProxy refuses =
        Through("http://127.0.0.1:8080", {"HTTP/1.1 403 Forbidden \x1b[2J", ""});
    EXPECT_EQ(Message(refuses, CURLE_RECV_ERROR, 403),
              "The proxy http://127.0.0.1:8080/ refused the tunnel to " + std::string(kServer) +
                  ": it answered 403 Forbidden \\x1b[2J");
}

TEST(ProxyFailure, NothingWhenTheFailureIsNotTheProxys) {
    // No proxy; a passed ping; a tunnel that was open when the server failed.
    EXPECT_EQ(Message({}, CURLE_COULDNT_CONNECT, 0), "(not the proxy's)");
    const PingProxy open =
        Through("http://127.0.0.1:8080", {"HTTP/1.1 200 OK", "", "HTTP/1.1 403 Forbidden", ""});
    EXPECT_TRUE(open.tunnelOpen);
    EXPECT_EQ(open.connectStatusLine, "HTTP/1.1 200 OK");  // the server's lines are not taken
    PingFacts passed = Transfer(open, CURLE_OK, 200);
    passed.answer = {"HTTP/1.1 200 OK", true, 2, false, "", 200};
    EXPECT_EQ(ClassifyTransfer(passed).code, 0);
    EXPECT_EQ(Message(open, CURLE_OPERATION_TIMEDOUT, 200), "(not the proxy's)");
    EXPECT_EQ(Message(open, CURLE_SSL_CONNECT_ERROR, 200), "(not the proxy's)");
}

TEST(ProxyFailure, LogLines) {
    PingFacts wants = Transfer(
        Through("http://u:p@proxy.test:3128", {"HTTP/1.1 407 Proxy Authentication Required", ""}),
        CURLE_RECV_ERROR, 407);
    wants.target.host = "h";
    EXPECT_EQ(Lines(wants), (std::vector<std::string>{
                                "Proxy: http://proxy.test:3128/, named by https_proxy",
                                "Name lookup: h: left to the proxy http://proxy.test:3128/",
                                "The proxy answered the CONNECT with 407 Proxy Authentication "
                                "Required; it offers no scheme (no Proxy-Authenticate header)"}));
    PingFacts excluded = Transfer({}, CURLE_COULDNT_CONNECT, 0);
    excluded.target.host = "h";
    NoteProxyText(excluded.route.proxy, "Uses proxy env variable NO_PROXY == 'h,.test'");
    excluded.route.proxy.unusedVariable = "all_proxy";
    EXPECT_EQ(Lines(excluded).front(),
              "Proxy: none: NO_PROXY ('h,.test') excludes h, so the proxy in all_proxy is not "
              "used");
    excluded.route.proxy.unusedVariable.clear();
    EXPECT_EQ(Lines(excluded).front(),
              "Proxy: none (no https_proxy, HTTPS_PROXY, all_proxy or ALL_PROXY set)");
}

TEST(ProxyFailure, TheNameLookup) {
    PingFacts facts = Transfer({}, CURLE_OPERATION_TIMEDOUT, 0, "Resolving timed out");
    facts.target.host = "slow.test";
    facts.target.connectTimeoutSeconds = 2;
    facts.route.lookupTimedOut = true;
    EXPECT_EQ(Lines(facts)[1],
              "Name lookup: slow.test: no answer from the system's resolver within the connect "
              "timeout of 2 s (ConfigurationServerConnectTimeout)");
    const PingError error = ClassifyTransfer(facts);
    EXPECT_EQ(std::string(error.step), "the name lookup");
    EXPECT_EQ(error.message,
              "No answer in time from " + std::string(kServer) + " (Resolving timed out)");
    facts.route.lookupTimedOut = false;
    EXPECT_EQ(Lines(facts)[1], "Name lookup: slow.test: no address tried");
    facts.result = CURLE_COULDNT_RESOLVE_HOST;
    EXPECT_EQ(Lines(facts)[1], "Name lookup: slow.test: no address");
    facts.route.attempts = {{"127.0.0.2", 8443, AttemptOutcome::TimedOut, "", 1, 1000},
                            {"127.0.0.1", 8443, AttemptOutcome::Refused, "", 1001, 1}};
    EXPECT_EQ(Lines(facts),
              (std::vector<std::string>{
                  "Proxy: none (no https_proxy, HTTPS_PROXY, all_proxy or ALL_PROXY set)",
                  "Name lookup: slow.test: 127.0.0.2, 127.0.0.1 (tried in this order)",
                  "Connect attempt: 127.0.0.2 port 8443: timed out after 1000 ms",
                  "Connect attempt: 127.0.0.1 port 8443: refused after 1 ms"}));
}

TEST(ProxyFailure, TheMachinesProxySetting) {
    const PingProxy direct;
    const PingProxy through = Through("http://u:p@proxy.test:3128");
    struct Row {
        platform::SystemProxy system;
        const PingProxy& used;
        std::vector<std::string> expected;
    };
    const std::string onlyVariables =
        "The check uses only the environment variables https_proxy, all_proxy and no_proxy, not "
        "the WinHTTP setting";
    const std::vector<Row> rows = {
        {{}, through, {}},
        {{true, "", ""}, direct, {"Windows proxy setting (WinHTTP): none, a direct connection"}},
        {{true, "proxy.test:3128", "<local>"},
         through,
         {"Windows proxy setting (WinHTTP): proxy.test:3128, not for <local>"}},
        {{true, "http=a:80;https=proxy.test:3128", ""},
         direct,
         {"Windows proxy setting (WinHTTP): http=a:80;https=proxy.test:3128",
          onlyVariables + "; to check through that proxy, run it after: set "
                          "https_proxy=http://proxy.test:3128/"}},
        {{true, "", ""},
         through,
         {"Windows proxy setting (WinHTTP): none, a direct connection",
          onlyVariables + "; clear https_proxy and all_proxy to check a direct connection"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.system.proxy);
        PingFacts facts = Transfer(row.used, CURLE_OK, 0);
        facts.route.proxy.machine = row.system;
        const std::vector<std::string> lines = Lines(facts);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), row.expected);
    }
}

}  // namespace
}  // namespace Ardentis
