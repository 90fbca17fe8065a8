// telemetry/transport_test.cpp: the transport against a real server on 127.0.0.1.
#include "telemetry/telemetry_transport.h"

#include <gtest/gtest.h>

#include "platform/net/test_support/fake_network_manager.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

const std::string body = R"({"api_key":"k","batch":[{"event":"launch"}]})";

// The parse result is dereferenced unchecked, so `path` must make a valid URL with the server's
// address.
Url at(const LocalHttpServer& server, const std::string& path = "/batch/") { return *Url::parse(server.url(path)); }

TEST(HttpTransport, MapsStatusesToOutcomes) {
  LocalHttpServer server;
  // The rows cover both sides of each boundary, 299 and 300, 499 and 500, and the two 4xx codes
  // that are retried.
  const std::pair<int, TransportOutcome> cases[] = {
      {200, TransportOutcome::delivered}, {202, TransportOutcome::delivered}, {299, TransportOutcome::delivered},
      {300, TransportOutcome::drop},      {304, TransportOutcome::drop},      {307, TransportOutcome::drop},
      {308, TransportOutcome::drop},      {400, TransportOutcome::drop},      {401, TransportOutcome::drop},
      {403, TransportOutcome::drop},      {404, TransportOutcome::drop},      {413, TransportOutcome::drop},
      {408, TransportOutcome::retry},     {429, TransportOutcome::retry},     {499, TransportOutcome::drop},
      {500, TransportOutcome::retry},     {503, TransportOutcome::retry},     {599, TransportOutcome::retry},
  };
  HttpTransport transport;
  for (const auto& [status, outcome] : cases) {
    SCOPED_TRACE(status);
    // Every answer carries Retry-After, so the rows also show that the header does not sway the
    // outcome in either direction.
    server.script({{.status = status, .headers = {{"Retry-After", "3600"}}}});
    EXPECT_EQ(transport.send(body, at(server)), outcome);
  }
  // Checked on the function directly, because a 1xx status is an interim answer in HTTP and not a
  // final one a server could end with.
  EXPECT_EQ(outcomeForStatus(199), TransportOutcome::drop);
}

TEST(HttpTransport, PostsJsonWithItsHeadersAndNoCookies) {
  LocalHttpServer server;
  // The first answer sets a cookie for the whole site; the second request is where it would come
  // back.
  server.script({{.status = 200, .headers = {{"Set-Cookie", "session=abc; Path=/"}}}, {.status = 200}});
  // One transport makes both sends, since a cookie kept in its client could not show up in a new
  // one.
  HttpTransport transport;
  ASSERT_EQ(transport.send(body, at(server)), TransportOutcome::delivered);
  ASSERT_EQ(transport.send(body, at(server)), TransportOutcome::delivered);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/batch/");
    EXPECT_EQ(r.headers.at("user-agent"), "Zelto");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_FALSE(r.headers.count("cookie"));
    EXPECT_FALSE(r.headers.count("authorization"));
    // jq prints a string as JSON, so the expected text includes the quotation marks.
    EXPECT_EQ(jq(".batch[0].event", r.body), "\"launch\"");
  }
}

TEST(HttpTransport, FollowsNoRedirect) {
  // A live server at the redirect's target means a followed redirect would be counted there, not
  // lost in a failed connection.
  LocalHttpServer elsewhere;
  LocalHttpServer server;
  // These two statuses ask the client to repeat the same method and body, so following them would
  // post the batch again.
  for (int status : {307, 308}) {
    server.script({{.status = status, .headers = {{"Location", elsewhere.url("/stolen/")}}}});
    EXPECT_EQ(HttpTransport().send(body, at(server)), TransportOutcome::drop);
  }
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// A metered connection keeps the batch: nothing is sent until the network
// says it is free again.
TEST(HttpTransport, MeteredConnectionSendsNothingAndRetries) {
  // The private bus keeps the test independent of the machine's own network state. It is declared
  // first and so outlives the fake service on it.
  testing_support::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  testing_support::FakeNetworkManager nm(bus.address(), 1);  // metered: yes
  ASSERT_TRUE(nm.isServing());
  LocalHttpServer server;
  // The same transport serves all three sends, so each change of the metered value has to be
  // noticed by an existing object.
  HttpTransport transport(std::nullopt, MeteredNetwork({.busAddress = bus.address()}));
  EXPECT_EQ(transport.send(body, at(server)), TransportOutcome::retry);
  nm.setMetered(3);  // guessed metered
  EXPECT_EQ(transport.send(body, at(server)), TransportOutcome::retry);
  // Retry alone could also mean a failed connection; the zero count shows that no request arrived.
  EXPECT_EQ(server.requestCount(), 0u);
  nm.setMetered(4);  // guessed not metered
  EXPECT_EQ(transport.send(body, at(server)), TransportOutcome::delivered);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpTransport, FailuresWithoutAnAnswerAreRetries) {
  LocalHttpServer server;
  server.script({{.closeWithoutAnswer = true}});
  EXPECT_EQ(HttpTransport().send(body, at(server)), TransportOutcome::retry);
  // Borrows a port from a server that is destroyed at the end of the inner scope, so the later
  // connection should find nobody listening.
  int closedPort = 0;
  {
    LocalHttpServer gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(HttpTransport().send(body, *Url::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/batch/")),
            TransportOutcome::retry);
}

TEST(HttpTransport, VerifiesTheServersCertificate) {
  TempDir dir;
  const auto tls = makeTestCertificate(dir.path());
  LocalHttpServer server(tls);
  // The certificate itself is given as the CA file, so it acts as its own trust anchor.
  EXPECT_EQ(HttpTransport(tls.certificate).send(body, at(server)), TransportOutcome::delivered);
  // The failed verification surfaces as a NetError, hence retry and not drop.
  EXPECT_EQ(HttpTransport().send(body, at(server)), TransportOutcome::retry);  // not in the system store
  const auto requests = server.requests();
  // Only the trusted send was recorded: the batch was not handed over before the certificate was
  // refused. The assertion also guards the index below.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(jq(".api_key", requests[0].body), "\"k\"");
}

// Checks the test server against an independent client, so that the tests above do not rest on
// HttpClient and the server merely agreeing with each other.
TEST(LocalHttpServer, AgreesWithCurl) {
  TempDir dir;
  const auto tls = makeTestCertificate(dir.path());
  LocalHttpServer server(tls);
  writeTestFile(dir.path() / "body.json", body);
  // The answer's body is discarded and only the status is printed. --data-binary sends the file
  // unchanged, which the exact comparison of bodies below depends on.
  const std::string status = runCommand("curl -s -o /dev/null -w '%{http_code}' --cacert '" + tls.certificate.string() +
                                        "' -H 'Content-Type: application/json' --data-binary @'" +
                                        (dir.path() / "body.json").string() + "' " + server.url("/batch/"));
  EXPECT_EQ(status, "200");
  ASSERT_EQ(server.requestCount(), 1u);
  const auto r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(jq(".batch | length", r.body), "1");
}

}  // namespace
}  // namespace zelto
