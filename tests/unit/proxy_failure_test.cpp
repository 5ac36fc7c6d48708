#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "communication/ping_trace.h"
#include "communication/ping_verdict.h"
#include "communication/route_notes.h"

namespace Ardentis {
namespace {

constexpr char kServer[] = "the configuration server at 127.0.0.1:8443";
constexpr char kAdvice[] =
    "; nothing was sent. Write it as http://user:password@host:port/ without blanks, with @ : / "
    "# in the user name or password written %40 %3A %2F %23";

// The proxy after libcurl named proxy (from https_proxy), connected to it when it answered,
// and the proxy answered lines.
PingProxy Through(const std::string& proxy, const std::vector<std::string>& lines = {}) {
    PingProxy facts;
    NoteProxyText(facts, "Uses proxy env variable https_proxy == '" + proxy + "'");
    if (!lines.empty())
        NoteProxyText(facts, "Connected to " + facts.host + " (" + facts.host + ") port " +
                                 std::to_string(facts.port) + " (#0)\n");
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
    facts.detail = LibcurlWords(detail, "");
    return facts;
}

// The route's lines in the log's order.
std::vector<std::string> Lines(const PingFacts& facts) {
    return RouteTrace(facts);
}

// Each failure the proxy variable or the proxy causes: the code, the step and the message.
TEST(ProxyFailure, NamedAtTheProxyWithoutItsCredentials) {
    const std::string p = "the proxy http://127.0.0.1:8080/";
    const std::string to = " before it opens a tunnel to " + std::string(kServer);
    const PingProxy plain = Through("http://agent:s3cret@127.0.0.1:8080");
    EXPECT_EQ(plain.url, "http://127.0.0.1:8080/");
    EXPECT_EQ(plain.variable, "https_proxy");
    EXPECT_EQ(plain.user, "agent");
    PingProxy connected = plain;
    connected.connected = true;
    PingProxy tls = Through("https://127.0.0.1:8080");
    struct Row {
        const char* name;
        PingProxy proxy;
        CURLcode result;
        long connectCode;
        std::string detail;
        int code;
        std::string step;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"trailing blank", Through("http://alice:S3cret-Pw!@127.0.0.1:3129 "),
         CURLE_COULDNT_RESOLVE_PROXY, 0, "", 3, "the proxy variable",
         "The proxy variable https_proxy cannot be used: it is not a URL (Port number was not a "
         "decimal number between 0 and 65535)" +
             std::string(kAdvice)},
        {"unencoded @", Through("http://alice:p@ss@127.0.0.1:3129"), CURLE_COULDNT_RESOLVE_PROXY, 0,
         "", 3, "the proxy variable",
         "The proxy variable https_proxy cannot be used: it is not a URL (Bad hostname)" +
             std::string(kAdvice)},
        {"port", Through("http://a:b@127.0.0.1:99999"), CURLE_COULDNT_RESOLVE_PROXY, 0, "", 3,
         "the proxy variable",
         "The proxy variable https_proxy cannot be used: it is not a URL (Port number was not a "
         "decimal number between 0 and 65535)" +
             std::string(kAdvice)},
        {"scheme", Through("htp://a:b@127.0.0.1:3129"), CURLE_COULDNT_CONNECT, 0, "", 1,
         "the proxy variable",
         "The proxy variable https_proxy cannot be used: its scheme htp:// is not one of http, "
         "https, socks4, socks4a, socks5, socks5h" +
             std::string(kAdvice)},
        {"control byte", Through("http://a:b%0d%0aX@127.0.0.1:3129"), CURLE_ABORTED_BY_CALLBACK, 0,
         "", 3, "the proxy variable",
         "The proxy variable https_proxy cannot be used: its user name or password holds a "
         "control character once decoded (%0d, %0a, ...)" +
             std::string(kAdvice)},
        {"not connected", plain, CURLE_ABORTED_BY_CALLBACK, 0, "", 42, "the proxy variable",
         "libcurl did not connect through " + p +
             " named by https_proxy, so nothing was sent; "
             "check that variable"},
        {"name", plain, CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: x", 5,
         "the name lookup",
         "Cannot resolve the host name of " + p + " on the way to " + kServer +
             ": the name 127.0.0.1 did not resolve (Could not resolve proxy: x)"},
        {"refused", plain, CURLE_COULDNT_CONNECT, 0, "Failed \x1b", 7, "the proxy",
         "Cannot connect to " + p + " on the way to " + kServer + " (Failed \\x1b)"},
        {"silent", connected, CURLE_OPERATION_TIMEDOUT, 0, "", 28, "the proxy",
         "No answer in time from " + p + " on the way to " + kServer},
        {"closed", connected, CURLE_RECV_ERROR, 0, "Proxy CONNECT aborted", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ closed the connection before it opened a tunnel to " +
             std::string(kServer) + " (Proxy CONNECT aborted)"},
        {"https slip", tls, CURLE_SSL_CONNECT_ERROR, 0, "wrong version number", 35,
         "the TLS handshake with the proxy",
         "The TLS handshake with the proxy https://127.0.0.1:8080/ on the way to " +
             std::string(kServer) +
             " failed (wrong version number); a proxy that speaks plain HTTP is written "
             "http://host:port/, even in https_proxy: check https_proxy"},
        {"untrusted https proxy", tls, CURLE_PEER_FAILED_VERIFICATION, 0, "self-signed", 60,
         "the TLS handshake with the proxy",
         "The certificate of the proxy https://127.0.0.1:8080/ on the way to " +
             std::string(kServer) +
             " is not trusted (self-signed); an https:// proxy needs a certificate from this "
             "machine's certificate authorities"},
        {"wants credentials",
         Through("http://127.0.0.1:8080", {"HTTP/1.1 407 Proxy Authentication Required",
                                           "Proxy-Authenticate: Basic realm=\"x\"", ""}),
         CURLE_RECV_ERROR, 407, "", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ wants credentials (407)" + to +
             "; give them in the proxy variable as http://user:password@host:port/"},
        {"refuses credentials",
         Through("http://alice:wrong@127.0.0.1:8080",
                 {"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic", ""}),
         CURLE_RECV_ERROR, 407, "", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ refused the credentials of the user 'alice' (407)" + to +
             "; check the user name and password in https_proxy"},
        {"only NTLM",
         Through("http://alice:pw@127.0.0.1:8080",
                 {"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: NTLM",
                  "proxy-authenticate: Negotiate", ""}),
         CURLE_RECV_ERROR, 407, "", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ asks for NTLM, Negotiate (407)" + to +
             "; the check answers only Basic: ask the proxy's owner to accept Basic from it or "
             "to let this machine through without credentials"},
        {"refuses the tunnel",
         Through("http://127.0.0.1:8080", {"HTTP/1.1 403 Forbidden \x1b[2J", ""}), CURLE_RECV_ERROR,
         403, "", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ refused the tunnel to " + std::string(kServer) +
             ": it answered 403 Forbidden \\x1b[2J"},
        {"cannot reach",
         Through("http://127.0.0.1:8080",
                 {"HTTP/1.1 503 Service Unavailable", "X-Squid-Error: ERR_DNS_FAIL 0", ""}),
         CURLE_RECV_ERROR, 503, "", 56, "the proxy",
         "The proxy http://127.0.0.1:8080/ could not reach " + std::string(kServer) +
             ": it answered 503 Service Unavailable (it could not resolve 127.0.0.1); check that "
             "the proxy can resolve and reach 127.0.0.1:8443"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PingError error =
            ClassifyTransfer(Transfer(row.proxy, row.result, row.connectCode, row.detail));
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(std::string(error.step), row.step);
        EXPECT_EQ(error.message, row.message);
        EXPECT_EQ(error.message.find("S3cret"), std::string::npos);
    }
}

// libcurl's own words quote the variable whole; what is left of them holds no password.
TEST(ProxyFailure, LibcurlsWordsLoseThePassword) {
    const std::string setting = "http://alice:S3cret%21@127.0.0.1:3129";
    EXPECT_EQ(WithoutProxySecret("Unsupported proxy syntax in '" + setting + "'", setting),
              "Unsupported proxy syntax in 'http://127.0.0.1:3129/'");
    EXPECT_EQ(WithoutProxySecret("Failed with S3cret! in it", setting), "");
    EXPECT_EQ(WithoutProxySecret("Failed with S3cret%21 in it", setting), "");
    EXPECT_EQ(WithoutProxySecret("Proxy CONNECT aborted", setting), "Proxy CONNECT aborted");
    EXPECT_EQ(WithoutProxySecret("in 'http://a:b c@h '", "http://a:b c@h "),
              "in '(a proxy setting that is not a URL)'");
}

// A 407 may offer thousands of schemes; a status line read before libcurl reached the
// proxy is the server's, not the proxy's.
TEST(ProxyFailure, WhatIsTakenOfItsAnswer) {
    std::vector<std::string> flood{"HTTP/1.1 407 Proxy Authentication Required"};
    for (int i = 0; i < 1000; ++i) flood.push_back("Proxy-Authenticate: S" + std::to_string(i));
    const PingProxy many = Through("http://127.0.0.1:8080", flood);
    EXPECT_EQ(many.authSchemes.size(), 8u);
    EXPECT_EQ(many.moreSchemes, 992u);
    // Without a port, libcurl's own defaults.
    EXPECT_EQ(Through("http://proxy.test").port, 1080);
    EXPECT_EQ(Through("https://proxy.test").port, 443);
    EXPECT_EQ(Through("proxy.test:3128").port, 3128);
    PingProxy ignored = Through("http://u:p@127.0.0.1:3129");
    NoteProxyText(ignored, "Connected to 127.0.0.1 (127.0.0.1) port 8443 (#0)");
    NoteProxyHeader(ignored, "HTTP/1.1 200 OK\r\n");
    EXPECT_FALSE(ignored.connected);
    EXPECT_FALSE(ignored.connectAnswered);
}

TEST(ProxyFailure, NothingWhenTheFailureIsNotTheProxys) {
    // No proxy; a passed ping; a tunnel that was open when the server failed.
    EXPECT_EQ(std::string(ClassifyTransfer(Transfer({}, CURLE_COULDNT_CONNECT, 0)).step),
              "the connection");
    const PingProxy open =
        Through("http://127.0.0.1:8080", {"HTTP/1.1 200 OK", "", "HTTP/1.1 403 Forbidden", ""});
    EXPECT_TRUE(open.tunnelOpen);
    EXPECT_EQ(open.connectStatusText, "200 OK");  // the server's lines are not taken
    PingFacts passed = Transfer(open, CURLE_OK, 200);
    passed.answer = {"200 OK", true, 2, false, "", 200, 0, false};
    EXPECT_EQ(ClassifyTransfer(passed).code, 0);
    for (CURLcode result : {CURLE_OPERATION_TIMEDOUT, CURLE_SSL_CONNECT_ERROR}) {
        SCOPED_TRACE(result);
        EXPECT_NE(std::string(ClassifyTransfer(Transfer(open, result, 200)).step), "the proxy");
    }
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
    PingFacts failing =
        Transfer(Through("http://127.0.0.1:8080",
                         {"HTTP/1.1 503 Service Unavailable", "X-Squid-Error: ERR_DNS_FAIL 0", ""}),
                 CURLE_RECV_ERROR, 503);
    EXPECT_EQ(Lines(failing).back(), "The proxy's reason: X-Squid-Error: ERR_DNS_FAIL 0");
    const PingFacts unusable =
        Transfer(Through("http://a:b@h:99999"), CURLE_COULDNT_RESOLVE_PROXY, 0);
    EXPECT_EQ(Lines(unusable).front(),
              "Proxy: (a proxy setting that is not a URL), named by https_proxy, which libcurl "
              "cannot use: it is not a URL (Port number was not a decimal number between 0 and "
              "65535)");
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

// The resolver is named, never the server it was not asked for.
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
              "No answer in time from the resolver for the host name slow.test of " +
                  std::string(kServer) +
                  " (within the connect timeout of 2 s, ConfigurationServerConnectTimeout); the "
                  "configuration server was not contacted: check this machine's name servers");
    facts.route.lookupTimedOut = false;
    EXPECT_EQ(Lines(facts)[1], "Name lookup: slow.test: no address tried");
    facts.result = CURLE_COULDNT_RESOLVE_HOST;
    const std::string lead = "Cannot resolve the host name of " + std::string(kServer) + ": ";
    using platform::LookupFailure;
    const std::vector<std::pair<LookupFailure, std::string>> causes = {
        {LookupFailure::NoSuchName,
         "the resolver answered that slow.test does not exist "
         "(NXDOMAIN); check ConfigurationServer in install_config.txt"},
        {LookupFailure::NoAddress,
         "the resolver answered that slow.test has no address; check "
         "ConfigurationServer in install_config.txt"},
        {LookupFailure::ServerFailure,
         "the resolver failed to look slow.test up (SERVFAIL: the "
         "name servers behind it did not answer); ask its owner"},
        {LookupFailure::Refused, "the resolver refused to look slow.test up; ask its owner"},
        {LookupFailure::NoAnswer,
         "no resolver answered in time; check this machine's name "
         "servers"},
        {LookupFailure::Unreachable,
         "no resolver could be reached; check this machine's name "
         "servers"},
        {LookupFailure::Unknown, "the name slow.test did not resolve (Resolving timed out)"},
    };
    for (const auto& [cause, message] : causes) {
        facts.route.lookup = cause;
        EXPECT_EQ(ClassifyTransfer(facts).message, lead + message);
    }
    facts.route.lookup = LookupFailure::NoSuchName;
    EXPECT_EQ(Lines(facts)[1],
              "Name lookup: slow.test: no address, the resolver answered that slow.test does not "
              "exist (NXDOMAIN)");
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
        facts.route.proxy.machine = ReadMachineProxy(row.system);
        const std::vector<std::string> lines = Lines(facts);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), row.expected);
    }
}

}  // namespace
}  // namespace Ardentis
