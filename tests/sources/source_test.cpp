// SPDX-License-Identifier: GPL-3.0-or-later
// Source descriptions: what an address or a path names, and how it is shown
// and remembered without its password.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "app/sources/source.h"

using namespace vestrel;

namespace {

QProcessEnvironment env_with(const QString& password) {
    QProcessEnvironment env;
    if (!password.isNull()) env.insert(kXtreamPasswordVariable, password);
    return env;
}

struct ParseCase {
    const char* label;
    const char* text;
    Source::Kind kind;
    const char* display;
    const char* remembered;
};

TEST(Source, AddressesAndPathsTable) {
    const std::vector<ParseCase> cases = {
        {"a path", "/home/me/lists/a.m3u", Source::Kind::File, "/home/me/lists/a.m3u", "/home/me/lists/a.m3u"},
        {"a relative path with a colon", "lists/a:b.m3u", Source::Kind::File, "lists/a:b.m3u", "lists/a:b.m3u"},
        {"a file address", "file:///tmp/a.m3u", Source::Kind::File, "/tmp/a.m3u", "/tmp/a.m3u"},
        {"http", "http://example.net/list.m3u", Source::Kind::Http, "http://example.net/list.m3u",
         "http://example.net/list.m3u"},
        {"a provider's get.php", "https://p.example:8443/get.php?username=me&password=s3cret&type=m3u_plus&output=ts",
         Source::Kind::Http, "https://p.example:8443/get.php?username=me&password=***&type=m3u_plus&output=ts",
         "https://p.example:8443/get.php?username=me&password=&type=m3u_plus&output=ts"},
        {"basic authentication", "https://me:s3cret@p.example/list.m3u", Source::Kind::Http,
         "https://me:***@p.example/list.m3u", "https://me@p.example/list.m3u"},
        {"upper-case scheme", "HTTPS://p.example/a.m3u", Source::Kind::Http, "https://p.example/a.m3u",
         "https://p.example/a.m3u"},
        {"xtream over https", "xtream+https://me:s3cret@panel.example:8080", Source::Kind::Xtream,
         "xtream+https://me:***@panel.example:8080", "xtream+https://me@panel.example:8080"},
        {"xtream over http, player_api.php given", "xtream+http://me:s3cret@panel.example/player_api.php",
         Source::Kind::Xtream, "xtream+http://me:***@panel.example", "xtream+http://me@panel.example"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Source s = Source::parse(c.text, env_with({}));
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.display().toStdString(), c.display);
        EXPECT_EQ(s.remembered().toStdString(), c.remembered);
        EXPECT_EQ(Source::is_address(c.text), c.kind != Source::Kind::File);
    }
}

TEST(Source, XtreamAccountFromTheAddressOrTheEnvironment) {
    const Source s = Source::parse("xtream+https://m%C3%A9:p%40ss%2Fw@panel.example:8443/", env_with("ignored"));
    EXPECT_EQ(s.account().user, QString::fromUtf8("mé"));
    EXPECT_EQ(s.account().password, "p@ss/w");
    EXPECT_EQ(s.account().server.toString().toStdString(), "https://panel.example:8443");

    const Source from_env = Source::parse("xtream+http://me@panel.example", env_with("from env"));
    EXPECT_EQ(from_env.account().password, "from env");
    EXPECT_EQ(from_env.account().server.toString().toStdString(), "http://panel.example");
    EXPECT_EQ(from_env.display().toStdString(), "xtream+http://me:***@panel.example");

    struct Refused {
        const char* text;
        const char* message;
    };
    for (const Refused& r : std::vector<Refused>{
             {"xtream+http://me@panel.example", "carries no password, and VESTREL_XTREAM_PASSWORD is not set"},
             {"xtream+https://panel.example", "names no user"},
             {"ftp://me:pw@host/a.m3u", "the scheme \"ftp\" is not supported"},
             {"https:///a.m3u", "is not a valid address"},
         }) {
        SCOPED_TRACE(r.text);
        try {
            Source::parse(r.text, env_with({}));
            ADD_FAILURE() << "accepted";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(":pw@"), std::string::npos) << e.what();
        }
    }
}

TEST(Source, PasswordsInAnyTextAreMasked) {
    EXPECT_EQ(mask_passwords("Error transferring https://u:p%40ss@h/x?username=u&password=abc&x=1 - server replied")
                  .toStdString(),
              "Error transferring https://u:***@h/x?username=u&password=***&x=1 - server replied");
    EXPECT_EQ(mask_passwords("http://h/get.php?PASSWORD=abc").toStdString(), "http://h/get.php?PASSWORD=***");
    EXPECT_EQ(mask_passwords("no address here: a:b@c").toStdString(), "no address here: a:b@c");
    EXPECT_EQ(mask_passwords("http://user@h/a").toStdString(), "http://user@h/a");
}

TEST(Source, SizesAsText) {
    EXPECT_EQ(byte_size_text(0), "0 bytes");
    EXPECT_EQ(byte_size_text(1000), "1000 bytes");
    EXPECT_EQ(byte_size_text(1536), "1.5 KiB");
    EXPECT_EQ(byte_size_text(std::uint64_t{2} << 30), "2 GiB");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
