// The login over STARTTLS against a real TLS server on 127.0.0.1 with a
// certificate made for the test.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <thread>

#include "operator/shell/transport/smtp_client.h"
#include "testing/temp_dir.h"

namespace tavix::transport {
namespace {

// A self-signed certificate for 127.0.0.1 and its key.
struct TestCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  TestCert() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("mail test"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
  }
  ~TestCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  void write_pem(const std::filesystem::path& p) const {
    std::FILE* f = std::fopen(p.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
};

// Greets in the clear, offers STARTTLS, then takes everything over TLS.
// `plain` keeps what came before the encrypted link, `secret` what came over it.
class TlsMailPeer {
 public:
  explicit TlsMailPeer(const TestCert& c) {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, c.cert);
    SSL_CTX_use_PrivateKey(ctx_, c.key);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsMailPeer() {
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  int port() const { return listener_.port(); }
  std::string plain, secret;

 private:
  void serve() {
    std::string e;
    net::TcpStream s = listener_.accept(10000, e);
    if (!s.is_open()) return;
    const auto say = [&](const std::string& t) { (void)s.send_all(t.data(), t.size(), 5000); };
    say("220 ready\r\n");
    std::string pending;
    for (bool tls = false; !tls;) {
      char buf[512];
      std::size_t got = 0;
      if (s.receive_some(buf, sizeof buf, got, 10000) != net::IoStatus::Ok) return;
      plain.append(buf, got);
      pending.append(buf, got);
      for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (line.rfind("EHLO", 0) == 0) say("250-test\r\n250-STARTTLS\r\n250 OK\r\n");
        if (line == "STARTTLS") {
          say("220 go ahead\r\n");
          tls = true;
          break;
        }
      }
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, s.fd());
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
    const auto put = [&](const std::string& t) { (void)SSL_write(ssl, t.data(), static_cast<int>(t.size())); };
    pending.clear();
    bool data = false;
    for (bool open = true; open;) {
      char buf[4096];
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      secret.append(buf, static_cast<std::size_t>(n));
      pending.append(buf, static_cast<std::size_t>(n));
      for (;;) {
        if (data) {
          const std::size_t end = pending.find("\r\n.\r\n");
          if (end == std::string::npos) break;
          pending.erase(0, end + 5);
          data = false;
          put("250 taken\r\n");
          continue;
        }
        const std::size_t eol = pending.find("\r\n");
        if (eol == std::string::npos) break;
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (line == "AUTH LOGIN") put("334 VXNlcm5hbWU6\r\n");
        else if (line == base64_encode(std::string("rig"))) put("334 UGFzc3dvcmQ6\r\n");
        else if (line == base64_encode(std::string("TulipWagonStar9"))) put("235 ok\r\n");
        else if (line == "DATA") {
          data = true;
          put("354 go on\r\n");
        } else if (line == "QUIT") {
          put("221 bye\r\n");
          open = false;
          break;
        } else {
          put("250 OK\r\n");
        }
      }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  net::TcpListener listener_;
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
};

TEST(SmtpTls, TheLoginAndTheMessageGoOnlyOverTheEncryptedLink) {
  tavix::testing::TempDir dir;
  const TestCert cert;
  cert.write_pem(dir.path() / "ca.pem");
  TlsMailPeer peer(cert);
  MailAccount account{"127.0.0.1", peer.port(), "rig", "TulipWagonStar9", false, (dir.path() / "ca.pem").string()};
  CMIMEMessage m;
  m.from = "\"Tavix\" <rig@example.org>";
  m.subject = "Over TLS";
  m.AddRecipient("lead@example.org", "");
  m.body = "sealed";
  std::string error;
  ASSERT_TRUE(send_mail_message(account, m, false, error)) << error;
  EXPECT_EQ(peer.plain.find("AUTH"), std::string::npos) << peer.plain;
  EXPECT_NE(peer.secret.find("AUTH LOGIN\r\n" + base64_encode(std::string("rig"))), std::string::npos);
  EXPECT_NE(peer.secret.find("Subject: Over TLS"), std::string::npos);
}

TEST(SmtpTls, AServerWhoseCertificateIsNotTrustedGetsNoLogin) {
  tavix::testing::TempDir dir;
  const TestCert cert, other;
  other.write_pem(dir.path() / "other.pem");
  TlsMailPeer peer(cert);
  CSMTP smtp("rig", "TulipWagonStar9", "127.0.0.1", peer.port());
  smtp.SetTimeouts(5000, 5000);
  smtp.SetCaFile((dir.path() / "other.pem").string());
  EXPECT_FALSE(smtp.Connect());
  EXPECT_NE(smtp.ErrorText().find("certificate was not accepted"), std::string::npos) << smtp.ErrorText();
  EXPECT_FALSE(smtp.encrypted());
  EXPECT_EQ(peer.secret, "");
}

}  // namespace
}  // namespace tavix::transport
