#include "pyxsysop/sftp_url.h"

#include <gtest/gtest.h>

namespace pyxsysop {
namespace {

TEST(SftpUrlTest, PartsOfUsableUrls) {
  struct Case {
    std::string_view text;
    SftpUrl expected;
  } cases[] = {
      {"sftp://batch@drop.example.com/in/", {"batch", "drop.example.com", 22, "/in/"}},
      {"SFTP://batch@10.0.0.5:2222/in", {"batch", "10.0.0.5", 2222, "/in/"}},
      {"sftp://b@[::1]:22022/srv/drop/", {"b", "::1", 22022, "/srv/drop/"}},
      {"sftp://b@host/~/outbox/", {"b", "host", 22, "outbox/"}},
      {"sftp://b@host/~", {"b", "host", 22, ""}},
      {"sftp://user@name@host/", {"user@name", "host", 22, "/"}},
  };
  for (const Case& c : cases) {
    SftpUrl url;
    std::string problem;
    EXPECT_TRUE(ParseSftpUrl(c.text, &url, &problem)) << c.text << ": " << problem;
    EXPECT_EQ(url, c.expected) << c.text;
  }
}

TEST(SftpUrlTest, UnusableUrlsSayWhy) {
  struct Case {
    std::string_view text;
    std::string_view problem;
  } cases[] = {
      {"", "it must begin with sftp://"},
      {"ftp://b@host/in/", "it must begin with sftp://"},
      {"sftp://b@host", "it names no directory"},
      {"sftp://host/in/", "it names no user"},
      {"sftp://@host/in/", "it names no user"},
      {"sftp://b:secret@host/in/", "it holds a password"},
      {"sftp://b@/in/", "it names no host"},
      {"sftp://b@host:/in/", "its port is empty"},
      {"sftp://b@host:22x/in/", "its port is not a number"},
      {"sftp://b@host:0/in/", "its port is not between 1 and 65535"},
      {"sftp://b@host:65536/in/", "its port is not between 1 and 65535"},
      {"sftp://b@[::1/in/", "its IPv6 address lacks a ]"},
      {"sftp://b@host/in box/", "it holds a blank"},
      {"sftp://b@host/in%2F/", "it holds a blank, a quote, a %"},
  };
  for (const Case& c : cases) {
    SftpUrl url{"kept", "kept", 1, "kept"};
    std::string problem;
    EXPECT_FALSE(ParseSftpUrl(c.text, &url, &problem)) << c.text;
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.text;
    EXPECT_EQ(url.user, "kept") << c.text;
  }
}

}  // namespace
}  // namespace pyxsysop
