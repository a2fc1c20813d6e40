// Who may talk to whom: every certificate that is wrong, from both sides.

#include <cstdlib>
#include <poll.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "Dialer.h"
#include "SocketDial.h"
#include "TlsFixture.h"
#include "TlsSocket.h"

namespace {

using Purpose = TestPki::Purpose;

class SSLClientCertificates : public TlsFixture {
protected:
    static void greetAndWait(TlsChannel& channel) {
        FakeNodeAgent::greet(channel);
        FakeNodeAgent::waitForClose(channel);
    }

    static TestPki::Request nodeRequest() {
        TestPki::Request request;
        request.commonName = "node_0001";
        request.purpose = Purpose::kNode;
        request.addresses = {"127.0.0.1"};
        return request;
    }

    // What a good master says about a node with that certificate.
    std::string refusedNode(const TestPki::Identity& identity) {
        FakeNodeAgent agent(filesOf(identity), greetAndWait);
        return errorOf([&] { clientOf(agent).initAndConnect(); });
    }

    // What a master with that certificate file says when a good node refuses it; and the node's
    // own words.
    std::string refusedMaster(const std::string& certificateFile, std::string* nodeLog) {
        FakeNodeAgent agent(filesOf(node), greetAndWait);
        SSLClient client("127.0.0.1", agent.port(), certificateFile);
        const std::string text = errorOf([&] { client.initAndConnect(); });
        EXPECT_TRUE(eventually([&] { return !agent.failures().empty(); }));
        *nodeLog = agent.failures().empty() ? std::string() : agent.failures().front();
        return text;
    }

    // Connects again and again until that is refused; what is said then.
    static std::string refusalInTheEnd(SSLClient& client) {
        std::string refusal;
        EXPECT_TRUE(eventually([&] {
            try {
                client.initAndConnect();
            } catch (const CException& error) {
                refusal = error.getErrMsg();
            }
            return !refusal.empty();
        }));
        return refusal;
    }
};

}  // namespace

TEST_F(SSLClientCertificates, GoodOnesConnect) {
    FakeNode good;
    FakeNodeAgent agent(filesOf(node), good.script());
    SSLClient client = clientOf(agent);
    client.initAndConnect();
    EXPECT_EQ(good.macAddress, client.getKelNodeMacAddress("127.0.0.1"));
}

TEST_F(SSLClientCertificates, NodeWithoutAPurpose) {
    TestPki::Request request = nodeRequest();
    request.purpose = Purpose::kAny;
    EXPECT_THAT(refusedNode(pki.issue("any", request)),
                MentionsAll(parts({"CN=node_0001", "not meant for a node agent"})));
}

TEST_F(SSLClientCertificates, MasterWithoutAPurpose) {
    TestPki::Request request;
    request.commonName = "anybody";
    request.purpose = Purpose::kAny;
    std::string nodeLog;
    EXPECT_THAT(refusedMaster(pki.issue("any", request).certificateFile, &nodeLog),
                MentionsAll(parts({"not meant for a master"})));
    EXPECT_THAT(nodeLog, MentionsAll(parts({"CN=anybody", "not meant for a master"})));
}

TEST_F(SSLClientCertificates, ExpiredNode) {
    TestPki::Request request = nodeRequest();
    request.notBeforeSeconds = -7200;
    request.notAfterSeconds = -3600;
    EXPECT_THAT(refusedNode(pki.issue("bad", request)),
                MentionsAll(parts({"127.0.0.1:", "CN=node_0001", "expired on 20", "UTC"})));
}

TEST_F(SSLClientCertificates, NodeNotYetValid) {
    TestPki::Request request = nodeRequest();
    request.notBeforeSeconds = 3600;
    EXPECT_THAT(refusedNode(pki.issue("bad", request)),
                MentionsAll(parts({"CN=node_0001", "not valid before 20", "check the clock"})));
}

TEST_F(SSLClientCertificates, NodeWithAMastersPurpose) {
    TestPki::Request request = nodeRequest();
    request.purpose = Purpose::kMaster;
    EXPECT_THAT(refusedNode(pki.issue("bad", request)),
                MentionsAll(parts({"CN=node_0001", "not meant for a node agent"})));
}

TEST_F(SSLClientCertificates, NodeOfAnotherCa) {
    TestPki other(directory.file("other"), "Other CA");
    TestPki::Identity identity = other.issue("bad", nodeRequest());
    // It trusts our CA, as a node of a neighbouring cluster might, but shows its own.
    TlsFiles files = filesOf(identity);
    files.caFile = pki.caFile();
    FakeNodeAgent agent(files, greetAndWait);
    EXPECT_THAT(errorOf([&] { clientOf(agent).initAndConnect(); }),
                MentionsAll(parts({"CN=node_0001", "unknown CA", "Other CA"})));
}

TEST_F(SSLClientCertificates, NodeOfAnImpostorCaOfTheSameName) {
    TestPki impostor(directory.file("impostor"));
    EXPECT_THAT(refusedNode(impostor.issue("bad", nodeRequest())),
                MentionsAll(parts({"127.0.0.1:", "CN=node_0001", "was"})));
}

TEST_F(SSLClientCertificates, NodeAtAnotherAddress) {
    TestPki::Request request = nodeRequest();
    request.addresses = {"10.0.0.7"};
    request.names = {"node_0007"};
    EXPECT_THAT(refusedNode(pki.issue("bad", request)),
                MentionsAll(parts({"127.0.0.1", "CN=node_0001", "it names 10.0.0.7, node_0007"})));
}

TEST_F(SSLClientCertificates, ANameInTheSubjectAloneIsNoAddress) {
    TestPki::Request request = nodeRequest();
    request.commonName = "127.0.0.1";
    request.addresses = {};
    EXPECT_THAT(refusedNode(pki.issue("bad", request)), testing::HasSubstr("no address at all"));
}

TEST_F(SSLClientCertificates, AHostNameIsCheckedAsAName) {
    TestPki::Request request = nodeRequest();
    request.names = {"localhost"};
    request.addresses = {"10.9.9.9"};
    FakeNode good;
    FakeNodeAgent agent(filesOf(pki.issue("named", request)), good.script());
    SSLClient client("localhost", agent.port(), master.certificateFile);
    client.initAndConnect();
    EXPECT_EQ(good.macAddress, client.getKelNodeMacAddress("localhost"));
    EXPECT_THAT(errorOf([&] { clientOf(agent).initAndConnect(); }),
                testing::HasSubstr("it names 10.9.9.9, localhost"));
}

TEST_F(SSLClientCertificates, RevokedNode) {
    const TestPki::Identity revoked = pki.issue("bad", nodeRequest());
    pki.revoke({revoked.serial});
    EXPECT_THAT(refusedNode(revoked), MentionsAll(parts({"CN=node_0001", "has been revoked"})));
}

TEST_F(SSLClientCertificates, ARevocationListIsNoticedByAProcessThatRunsAlready) {
    const TestPki::Identity identity = pki.issue("later", nodeRequest());
    FakeNodeAgent agent(filesOf(identity), greetAndWait);
    clientOf(agent).initAndConnect();
    pki.revoke({identity.serial});
    EXPECT_THAT(errorOf([&] { clientOf(agent).initAndConnect(); }),
                testing::HasSubstr("has been revoked"));
}

TEST_F(SSLClientCertificates, AnOutdatedRevocationListRefusesEverybody) {
    pki.revoke({}, -7200, -3600);
    EXPECT_THAT(refusedNode(node),
                MentionsAll(parts({"crl.pem", "revocation list", "has expired"})));
}

TEST_F(SSLClientCertificates, ADamagedRevocationListIsReported) {
    writeFile(directory.file("pki/crl.pem"), "nonsense");
    SSLClient client("127.0.0.1", 1, master.certificateFile);
    EXPECT_THAT(errorOf([&] { client.initAndConnect(); }),
                MentionsAll(parts({"crl.pem", "damaged"})));
}

TEST_F(SSLClientCertificates, ExpiredMaster) {
    TestPki::Request request;
    request.commonName = "old master";
    request.notBeforeSeconds = -7200;
    request.notAfterSeconds = -3600;
    std::string nodeLog;
    EXPECT_THAT(refusedMaster(pki.issue("bad", request).certificateFile, &nodeLog),
                MentionsAll(parts({"127.0.0.1:", "refused the certificate", "bad.pem",
                                   "CN=old master", "valid from 20", "expired"})));
    EXPECT_THAT(nodeLog,
                MentionsAll(parts({"shell at 127.0.0.1:", "CN=old master", "expired on"})));
}

TEST_F(SSLClientCertificates, MasterNotYetValid) {
    TestPki::Request request;
    request.commonName = "young master";
    request.notBeforeSeconds = 3600;
    std::string nodeLog;
    EXPECT_THAT(refusedMaster(pki.issue("bad", request).certificateFile, &nodeLog),
                MentionsAll(parts({"refused the certificate", "CN=young master", "clock"})));
    EXPECT_THAT(nodeLog, testing::HasSubstr("not valid before"));
}

TEST_F(SSLClientCertificates, ANodesKeyCanNotCommand) {
    std::string nodeLog;
    EXPECT_THAT(refusedMaster(node.certificateFile, &nodeLog),
                MentionsAll(parts({"refused the certificate", "CN=node", "wrong purpose"})));
    EXPECT_THAT(nodeLog, testing::HasSubstr("not meant for a master"));
}

TEST_F(SSLClientCertificates, MasterOfAnotherCa) {
    TestPki other(directory.file("other"), "Other CA");
    const TestPki::Identity stranger = other.master("stranger");
    const std::string mixed = directory.file("mixed.pem");
    // The stranger's certificate and key, with our CA to trust the node.
    const std::string text = readFile(stranger.certificateFile);
    const std::string end = "-----END CERTIFICATE-----\n";
    writeFile(mixed, text.substr(0, text.find(end) + end.size()) + pki.caText() +
                         readFile(stranger.keyFile));
    std::string nodeLog;
    EXPECT_THAT(
        refusedMaster(mixed, &nodeLog),
        MentionsAll(parts({"refused the certificate", "CN=stranger", "CA the node does not"})));
    EXPECT_THAT(nodeLog, testing::HasSubstr("unknown CA"));
}

TEST_F(SSLClientCertificates, RevokedMaster) {
    const TestPki::Identity revoked = pki.master("revoked");
    pki.revoke({revoked.serial});
    std::string nodeLog;
    EXPECT_THAT(refusedMaster(revoked.certificateFile, &nodeLog),
                MentionsAll(parts({"refused the certificate", "CN=revoked", "has been revoked"})));
    EXPECT_THAT(nodeLog, testing::HasSubstr("has been revoked"));
}

TEST_F(SSLClientCertificates, NothingOutlivesTheMastersCertificate) {
    TestPki::Request request;
    request.commonName = "short-lived";
    request.notAfterSeconds = 2;
    const TestPki::Identity identity = pki.issue("short", request);
    FakeNodeAgent agent(filesOf(node), greetAndWait);
    SSLClient client("127.0.0.1", agent.port(), identity.certificateFile);
    client.initAndConnect();
    EXPECT_THAT(refusalInTheEnd(client), MentionsAll(parts({"CN=short-lived", "expired"})));
}

TEST_F(SSLClientCertificates, NothingOutlivesTheNodesCertificate) {
    TestPki::Request request = nodeRequest();
    request.notAfterSeconds = 2;
    FakeNodeAgent agent(filesOf(pki.issue("short", request)), greetAndWait);
    SSLClient client = clientOf(agent);
    client.initAndConnect();
    EXPECT_THAT(refusalInTheEnd(client), MentionsAll(parts({"CN=node_0001", "expired on"})));
}

TEST_F(SSLClientCertificates, APeerWithoutCertificateIsRefused) {
    FakeNodeAgent agent(filesOf(node), greetAndWait);
    const UniqueFd socket = SocketDial::connect("127.0.0.1", agent.port(), FakeNodeAgent::soon());
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()),
                                                               &SSL_CTX_free);
    const unsigned char alpn[] = "\x07kelsh/1";
    ASSERT_EQ(0, SSL_CTX_set_alpn_protos(context.get(), alpn, sizeof alpn - 1));
    const std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(context.get()), &SSL_free);
    BIO* bio = tlssocket::newBio(socket.get());
    SSL_set_bio(ssl.get(), bio, bio);
    while (SSL_connect(ssl.get()) <= 0 && SSL_get_error(ssl.get(), -1) == SSL_ERROR_WANT_READ) {
        ASSERT_NE(0, tlssocket::wait(socket.get(), POLLIN, FakeNodeAgent::soon()));
    }
    EXPECT_TRUE(eventually([&] { return !agent.failures().empty(); }));
    EXPECT_THAT(agent.failures().front(), testing::HasSubstr("showed no certificate"));
}

TEST_F(SSLClientCertificates, NoPacketLeavesWithoutACertificateFile) {
    FakeNodeAgent agent(filesOf(node), greetAndWait);
    const std::string missing = directory.file("missing.pem");
    const std::string empty = directory.file("empty.pem");
    writeFile(empty, "");
    EXPECT_THAT(errorOf([&] { SSLClient("127.0.0.1", agent.port(), "").initAndConnect(); }),
                testing::HasSubstr("CERTIFICATE_FILE"));
    EXPECT_THAT(errorOf([&] { SSLClient("127.0.0.1", agent.port(), missing).initAndConnect(); }),
                MentionsAll(parts({missing, "No such file"})));
    EXPECT_THAT(errorOf([&] { SSLClient("127.0.0.1", agent.port(), empty).initAndConnect(); }),
                MentionsAll(parts({empty, "holds no certificate"})));
    EXPECT_THAT(
        errorOf([&] { SSLClient("127.0.0.1", agent.port(), directory.path()).initAndConnect(); }),
        testing::HasSubstr("not a PEM file"));
    EXPECT_EQ(0, agent.accepted());
}

TEST_F(SSLClientCertificates, AFileWithNobodyToTrustIsRefused) {
    const std::string text = readFile(master.certificateFile);
    const std::string end = "-----END CERTIFICATE-----\n";
    const std::string alone = directory.file("alone.pem");
    writeFile(alone, text.substr(0, text.find(end) + end.size()) + readFile(master.keyFile));
    EXPECT_THAT(errorOf([&] { SSLClient("127.0.0.1", 1, alone).initAndConnect(); }),
                testing::HasSubstr("holds no CA certificate"));
    const std::string leaf = directory.file("leaf.pem");
    writeFile(leaf, text.substr(0, text.find(end) + end.size()) + readFile(node.certificateFile));
    EXPECT_THAT(
        errorOf([&] { SSLClient("127.0.0.1", 1, leaf).initAndConnect(); }),
        testing::AnyOf(testing::HasSubstr("not a CA's"), testing::HasSubstr("private key")));
}

TEST_F(SSLClientCertificates, ADamagedCertificateIsReported) {
    std::string text = readFile(master.certificateFile);
    text.replace(text.find('\n') + 10, 20, 20, '*');
    const std::string broken = directory.file("broken.pem");
    writeFile(broken, text);
    EXPECT_THAT(errorOf([&] { SSLClient("127.0.0.1", 1, broken).initAndConnect(); }),
                MentionsAll(parts({broken, "damaged"})));
}

namespace {

class SSLClientPrivateKey : public TlsFixture {
protected:
    void SetUp() override {
        const std::string text = readFile(master.certificateFile);
        withoutKey = directory.file("without-key.pem");
        writeFile(withoutKey, text.substr(0, text.find("-----BEGIN PRIVATE KEY")));
    }
    void TearDown() override { Dialer::process().setPrivateKeyFile(""); }

    std::string connect(const std::string& certificateFile) {
        FakeNode good;
        FakeNodeAgent agent(filesOf(node), good.script());
        SSLClient client("127.0.0.1", agent.port(), certificateFile);
        try {
            client.initAndConnect();
        } catch (const CException& error) {
            return error.getErrMsg();
        }
        return client.getKelNodeMacAddress("127.0.0.1");
    }

    std::string withoutKey;
    const std::string success = FakeNode().macAddress;
};

}  // namespace

TEST_F(SSLClientPrivateKey, ComesFromItsOwnFile) {
    Dialer::process().setPrivateKeyFile(master.keyFile);
    EXPECT_EQ(success, connect(withoutKey));
}

TEST_F(SSLClientPrivateKey, IsMissedWithItsFileNamed) {
    EXPECT_THAT(connect(withoutKey), MentionsAll(parts({withoutKey, "holds no private key"})));
    Dialer::process().setPrivateKeyFile(directory.file("gone.key"));
    EXPECT_THAT(connect(withoutKey), MentionsAll(parts({"gone.key", "No such file"})));
    Dialer::process().setPrivateKeyFile(node.keyFile);
    EXPECT_THAT(connect(withoutKey), MentionsAll(parts({node.keyFile, "does not belong"})));
}

TEST_F(SSLClientPrivateKey, InsideTheCertificateFileServesToo) {
    Dialer::process().setPrivateKeyFile(directory.file("gone.key"));
    EXPECT_EQ(success, connect(master.certificateFile));
}

TEST_F(SSLClientPrivateKey, WithAPassPhraseIsRefusedWithoutAsking) {
    const std::string encrypted = directory.file("locked.key");
    const std::string command = "openssl pkey -in " + master.keyFile +
                                " -aes128 -passout pass:secret -out " + encrypted + " 2>/dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    Dialer::process().setPrivateKeyFile(encrypted);
    EXPECT_THAT(connect(withoutKey), MentionsAll(parts({encrypted, "pass phrase"})));
}
