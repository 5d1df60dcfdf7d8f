// `agent enroll` over the real transport to a TLS listener that demands a
// client certificate: the --cert/--key identity is what it is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "qm-commands/cmds/enroll.h"
#include "qm-core/io.h"
#include "quillctl/http.h"
#include "scratch.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm {
namespace {

TEST(EnrollMutualTls, TheListenerSeesTheClientCertificate) {
  test::TempDir dir;
  test::TestCa server_ca("stand-in system CA");
  test::TestCa client_ca("client CA");
  const std::string ca_file = dir.file("system-ca.pem");
  test::write_text_file(ca_file, server_ca.cert_pem());
  test::PemPair server = server_ca.issue_server();
  test::TlsFiles tls{dir.file("server.pem"), dir.file("server.key"), dir.file("client-ca.pem")};
  test::write_text_file(tls.cert_path, server.cert_pem);
  test::write_text_file(tls.key_path, server.key_pem);
  test::write_text_file(tls.client_ca_path, client_ca.cert_pem());
  test::PemPair client = client_ca.issue_client("h1");
  test::write_text_file(dir.file("client.pem"), client.cert_pem);
  test::write_text_file(dir.file("client.key"), client.key_pem);

  test::FakeService listener(tls);
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, R"({"token":"agt_m","instance_id":"i-7"})");

  ClientBuilder builder = client_builder_with_user_agent();
  builder.system_ca_bundle = ca_file;

  auto run = [&](bool with_identity) {
    CommandContext ctx;
    ctx.start_dir = dir.path();
    auto transport = build_http_client(std::nullopt, std::nullopt, std::nullopt, builder);
    EXPECT_TRUE(transport.ok());
    ctx.transport = std::make_shared<HttpTransport>(std::move(*transport));
    auto out = std::make_unique<StringWriter>();
    StringWriter* captured = out.get();
    ctx.out = std::move(out);
    ctx.err = std::make_unique<StringWriter>();
    EnrollArgs args;
    args.agent = EnrollAgent::Telegraf;
    args.token = "qme_x";
    args.hostname = "h1";
    args.agent_url = listener.url();
    args.out = "agent.env";
    if (with_identity) {
      args.cert = dir.file("client.pem");
      args.key = dir.file("client.key");
    }
    Status status = run_agent_enroll(args, ctx);
    return std::make_pair(std::move(status), captured->text());
  };

  auto [status, out] = run(true);
  ASSERT_TRUE(status.ok()) << status.error().display_alternate();
  EXPECT_EQ(out, "enrolled h1 as i-7; wrote " + dir.file("agent.env") + "\n");
  auto requests = listener.requests();
  ASSERT_EQ(requests.size(), 1u);
  Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["tls_cert"], dir.file("client.pem"));
  EXPECT_EQ(body["tls_key"], dir.file("client.key"));

  // Without the identity the listener refuses the handshake.
  auto [refused, nothing] = run(false);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(nothing, "");
  EXPECT_EQ(listener.requests().size(), 1u);
}

}  // namespace
}  // namespace qm
