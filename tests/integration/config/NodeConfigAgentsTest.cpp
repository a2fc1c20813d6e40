// The node file read against agents over real connections.

#include <chrono>
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlackHoles.h"
#include "CSSLConfig.h"
#include "CShellConfigReader.h"
#include "CShellExecutionContext.h"
#include "ConfigErrorCollector.h"
#include "ConfigFiles.h"
#include "FakeNodeAgent.h"
#include "NodeAgentQuery.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TextStream.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class NodeConfigAgentsTest : public testing::Test {
protected:
    NodeConfigAgentsTest()
        : pki(dir.file("pki")),
          master(pki.master()),
          node(pki.node()),
          files{node.certificateFile, "", pki.caFile()} {
        CSSLConfig::getInstance()->setPrivateKeyFile("");
        CSSLConfig::getInstance()->setCertificateFile(master.certificateFile);
    }
    ~NodeConfigAgentsTest() override {
        CSSLConfig::getInstance()->setPrivateKeyFile("");
        const CSSLConfig discardsTheInstance;
    }

    // An agent that reports this address, then stays until the shell leaves.
    static FakeNodeAgent::Script reporting(const std::string& mac) {
        return [mac](TlsChannel& channel) {
            FakeNodeAgent::greet(channel);
            channel.receiveFrame(FakeNodeAgent::soon());
            FakeNodeAgent::send(channel, protocol::encode(protocol::Answer{mac}));
            FakeNodeAgent::waitForClose(channel);
        };
    }

    static std::string line(const std::string& name, const FakeNodeAgent& agent) {
        return name + "=02:00:00:00:00:01,127.0.0.1:" + std::to_string(agent.port()) + "\n";
    }

    static std::string unreachable(int number, const std::string& name, int port) {
        return "Line:" + std::to_string(number) + ", Can not connect to " + name +
               ". (127.0.0.1:" + std::to_string(port) + ")";
    }

    std::list<std::string> read(const std::string& text) {
        const TextStream stream(text);
        CShellConfigReader::readNodeConfig(stream.get(), context, &errors);
        std::list<std::string> messages;
        for (const ConfigError* error : errors.getErrorList()) {
            messages.push_back(error->toString());
        }
        return messages;
    }

    TempDir dir;
    TestPki pki;
    TestPki::Identity master;
    TestPki::Identity node;
    TlsFiles files;
    CShellExecutionContext context;
    ConfigErrorCollector errors;
};

}  // namespace

TEST_F(NodeConfigAgentsTest, AcceptsAnAgentThatReportsTheConfiguredAddress) {
    const FakeNodeAgent agent(files, reporting(" 02:00:00:00:00:01\n"));
    EXPECT_THAT(read("[node]\n" + line("n1", agent)), IsEmpty());
    EXPECT_EQ(1, agent.accepted());
}

TEST_F(NodeConfigAgentsTest, RecordsWhatEachAgentSaysInFileOrder) {
    const FakeNodeAgent good(files, reporting("02:00:00:00:00:01"));
    const FakeNodeAgent other(files, reporting("02:00:00:00:00:99"));
    const FakeNodeAgent mute(files, reporting(""));
    const FakeNodeAgent garbage([](int fd) { EXPECT_EQ(4, ::write(fd, "what", 4)); });
    const FakeNodeAgent silent(files, [](TlsChannel& channel) {
        FakeNodeAgent::greet(channel);
        FakeNodeAgent::waitForClose(channel);
    });
    EXPECT_THAT(
        read("[node]\n" + line("silent", silent) + line("good", good) + line("garbage", garbage) +
             "bad\n" + line("mute", mute) + line("other", other)),
        ElementsAre(unreachable(2, "silent", silent.port()),
                    unreachable(4, "garbage", garbage.port()), "Line:5, Invalid format: bad",
                    "Line:7, other: IP(127.0.0.1) and MAC(02:00:00:00:00:01 != "
                    "02:00:00:00:00:99) are not matched!"));
    EXPECT_EQ(3, errors.getSize(CONFIG_WARNING));
    EXPECT_EQ(5U, context.getNodeMap().size());
}

TEST_F(NodeConfigAgentsTest, WaitsForSilentAgentsSideBySide) {
    constexpr int kAgents = 40;
    const FakeNodeAgent silent([](int fd) {
        char byte = 0;
        while (::read(fd, &byte, 1) > 0) {
        }
    });
    std::string text = "[node]\n";
    for (int index = 0; index < kAgents; ++index) {
        text += line("n" + std::to_string(index), silent);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<std::size_t>(kAgents), read(text).size());
    // One after another they would take kAgents times the limit of one.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kAgentQueryTimeOutMs) * (kAgents / 4));
    EXPECT_EQ(kAgents, errors.getSize(CONFIG_WARNING));
}

TEST_F(NodeConfigAgentsTest, SilentNetworksCostTheTimeOfOne) {
    constexpr int kSilent = 200;
    const BlackHoles holes(kSilent);
    const FakeNodeAgent live(files, reporting("02:00:00:00:00:01"));
    const FakeNodeAgent other(files, reporting("02:00:00:00:00:99"));
    std::string text = "[node]\n";
    int number = 1;
    std::vector<std::string> expected;
    for (const BlackHoles::Address& hole : holes.addresses()) {
        const std::string name = "n" + std::to_string(++number);
        text += name + "=02:00:00:00:00:01," + hole.ip + ":" + std::to_string(hole.port) + "\n";
        expected.push_back("Line:" + std::to_string(number) + ", Can not connect to " + name +
                           ". (" + hole.ip + ":" + std::to_string(hole.port) + ")");
    }
    text += line("live", live) + line("other", other);
    expected.push_back("Line:" + std::to_string(number + 2) +
                       ", other: IP(127.0.0.1) and MAC(02:00:00:00:00:01 != 02:00:00:00:00:99) "
                       "are not matched!");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(read(text), testing::ElementsAreArray(expected));
    // 64 at a time, they would take the limit of one four times.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kAgentQueryTimeOutMs) * 2);
}

TEST_F(NodeConfigAgentsTest, UsesThePrivateKeyOfTheSslFile) {
    const std::string all = readFile(master.certificateFile);
    const std::string::size_type key = all.find("-----BEGIN PRIVATE KEY-----");
    ASSERT_NE(std::string::npos, key);
    writeFile(dir.file("certificates.pem"), all.substr(0, key));
    writeFile(dir.file("ssl"), "CERTIFICATE_FILE=" + dir.file("certificates.pem") +
                                   "\nPRIVATE_KEY_FILE=" + master.keyFile + "\n");
    writeFile(dir.file("cmd"), "");
    const FakeNodeAgent agent(files, reporting("02:00:00:00:00:01"));
    writeFile(dir.file("node"), "[node]\n" + line("n1", agent));
    context.setNodeCfgFileName(dir.file("node"));
    context.setCmdCfgFileName(dir.file("cmd"));
    context.setSslCfgFileName(dir.file("ssl"));
    CShellConfigReader::readConfig(context, &errors);
    EXPECT_EQ("", errors.toString());
    EXPECT_EQ(1, agent.accepted());
}

TEST_F(NodeConfigAgentsTest, ReachesNoAgentWithoutACertificate) {
    CSSLConfig::getInstance()->setCertificateFile("");
    const FakeNodeAgent agent(files, reporting("02:00:00:00:00:01"));
    EXPECT_THAT(read("[node]\n" + line("n1", agent)),
                ElementsAre(unreachable(2, "n1", agent.port())));
    EXPECT_EQ(0, agent.accepted());
}
