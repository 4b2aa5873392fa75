// crypt end to end: the passphrase typed on standard input (no echo), a
// round trip over sizes around the chunk boundary, and the refusals: a
// wrong passphrase, a damaged, cut or extended file, a file that was
// never encrypted, a mismatch when encrypting, no passphrase at all. A
// refused run leaves no output and no temporary file, and an existing
// output file is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t chunk = 65536;
constexpr size_t header = 66;
constexpr size_t tag = 17;

harness::Outcome crypt(const harness::Drive& drive, const std::vector<std::string>& args, const std::string& keys) {
  harness::Invocation inv;
  inv.program = harness::program("crypt.exe");
  inv.args = args;
  inv.input = keys;
  inv.timeout_seconds = 60;
  return harness::run(drive, inv);
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::vector<std::string> names_on(const harness::Drive& drive) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(drive.root())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Crypt, RoundTripKeepsEveryByte) {
  harness::Drive drive;
  // Around the chunk size, where the last chunk is full or empty.
  for (size_t size : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 5}) {
    SCOPED_TRACE(size);
    const std::string plain = random_bytes(size, static_cast<unsigned>(size)) + "\r\n\x1a\n";
    drive.write("plain.bin", plain);
    harness::Outcome r = crypt(drive, {"-e", "plain.bin", "sealed.bin"}, "s3cret pass\rs3cret pass\r");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Passphrase: \r\nAgain: \r\n");  // nothing typed is shown
    const std::string sealed = drive.read("sealed.bin");
    const size_t chunks = plain.size() / chunk + 1;
    EXPECT_EQ(sealed.size(), header + plain.size() + chunks * tag);
    if (plain.size() >= 16) {
      EXPECT_EQ(sealed.find(plain.substr(0, 16)), std::string::npos);
    }

    r = crypt(drive, {"-d", "sealed.bin", "out.bin"}, "s3cret pass\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Passphrase: \r\n");
    EXPECT_EQ(drive.read("out.bin"), plain);
    EXPECT_EQ(names_on(drive), (std::vector<std::string>{"out.bin", "plain.bin", "sealed.bin"}));
  }
}

TEST(Crypt, EveryEncryptionIsDifferent) {
  harness::Drive drive;
  drive.write("p", "same text");
  ASSERT_EQ(crypt(drive, {"-e", "p", "a"}, "pw\rpw\r").status, 0);
  ASSERT_EQ(crypt(drive, {"-e", "p", "b"}, "pw\rpw\r").status, 0);
  // A fresh salt and stream header each time.
  EXPECT_NE(drive.read("a"), drive.read("b"));
}

TEST(Crypt, BackspaceEditsThePassphrase) {
  harness::Drive drive;
  drive.write("p", "text");
  ASSERT_EQ(crypt(drive, {"-e", "p", "s"}, "pwx\b\rpw\r").status, 0);
  // An extended key is no character either.
  const harness::Outcome r = crypt(drive, {"-d", "s", "o"}, std::string("p\0Kw\r", 5));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(drive.read("o"), "text");
}

class CryptRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = random_bytes(2 * chunk + 100, 7);
    drive_.write("plain.bin", plain_);
    ASSERT_EQ(crypt(drive_, {"-e", "plain.bin", "sealed.bin"}, "right\rright\r").status, 0);
    sealed_ = drive_.read("sealed.bin");
  }

  // Decrypts `sealed` into out.bin, which holds "previous" before, and
  // checks that it was refused with `message` and changed nothing.
  void expect_refused(const std::string& sealed, const std::string& keys, const std::string& message) {
    drive_.write("in.bin", sealed);
    drive_.write("out.bin", "previous");
    const harness::Outcome r = crypt(drive_, {"-d", "in.bin", "out.bin"}, keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(drive_.read("out.bin"), "previous");
    EXPECT_EQ(names_on(drive_), (std::vector<std::string>{"in.bin", "out.bin", "plain.bin", "sealed.bin"}));
  }

  harness::Drive drive_;
  std::string plain_;
  std::string sealed_;
};

TEST_F(CryptRefusal, AWrongPassphrase) {
  expect_refused(sealed_, "wrong\r", "crypt: in.bin: wrong passphrase or damaged file");
}

TEST_F(CryptRefusal, DamagedFiles) {
  const struct {
    const char* name;
    size_t at;  // the byte that is changed
  } flips[] = {
      {"in the parameters", 12}, {"in the salt", 30}, {"in the stream header", 50},
      {"in the first chunk", header + 5}, {"in the last chunk", 0},  // 0: the very last byte
  };
  for (const auto& f : flips) {
    SCOPED_TRACE(f.name);
    std::string damaged = sealed_;
    const size_t at = f.at == 0 ? damaged.size() - 1 : f.at;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    expect_refused(damaged, "right\r", "crypt: in.bin: ");
  }
  {
    SCOPED_TRACE("a chunk in the middle");
    std::string damaged = sealed_;
    damaged[header + chunk + tag + 100] ^= 1;
    expect_refused(damaged, "right\r", "crypt: in.bin: damaged file");
  }
}

TEST_F(CryptRefusal, CutOrExtendedFiles) {
  // Without its last chunk the file still authenticates up to there: only
  // the missing final tag shows the cut.
  expect_refused(sealed_.substr(0, header + 2 * (chunk + tag)), "right\r", "crypt: in.bin: damaged file");
  expect_refused(sealed_.substr(0, sealed_.size() - 1), "right\r", "crypt: in.bin: damaged file");
  expect_refused(sealed_.substr(0, header + 10), "right\r", "crypt: in.bin: ");
  expect_refused(sealed_ + "x", "right\r", "crypt: in.bin: damaged file");
}

TEST_F(CryptRefusal, FilesThatWereNeverEncrypted) {
  expect_refused("", "right\r", "crypt: in.bin: not an encrypted file");
  expect_refused(plain_, "right\r", "crypt: in.bin: not an encrypted file");
  std::string other_version = sealed_;
  other_version[8] = 2;
  expect_refused(other_version, "right\r", "crypt: in.bin: encrypted in an unknown format");
}

TEST_F(CryptRefusal, NoPassphraseAtAll) {
  // The input ends before Enter: that is no passphrase, not a success.
  expect_refused(sealed_, "", "crypt: no passphrase given");
  expect_refused(sealed_, "righ", "crypt: no passphrase given");
}

TEST(Crypt, EncryptingRefusesAMismatchAndAnEmptyPassphrase) {
  harness::Drive drive;
  drive.write("p", "text");
  harness::Outcome r = crypt(drive, {"-e", "p", "s"}, "one\rtwo\r");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("crypt: the passphrases differ"), std::string::npos) << r.err;
  r = crypt(drive, {"-e", "p", "s"}, "\r\r");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("crypt: the passphrase must not be empty"), std::string::npos) << r.err;
  EXPECT_EQ(names_on(drive), std::vector<std::string>{"p"});
}

TEST(Crypt, BadWordsAndFilesThatCannotBeUsed) {
  harness::Drive drive;
  drive.write("p", "text");
  drive.write("locked", "keep");
  fs::permissions(drive.host("locked"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  drive.mkdir("dir");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-e", "p"}, "usage: crypt (-e | -d) input output\r\n"},
      {{"-x", "p", "q"}, "usage: crypt (-e | -d) input output\r\n"},
      {{"-e", "nope", "q"}, "crypt: cannot open nope: file not found\r\n"},
      {{"-e", "p", "dir"}, "crypt: dir is a directory\r\n"},
      {{"-e", "p", "locked"}, "crypt: cannot write locked: access denied\r\n"},
  };
  for (const auto& c : cases) {
    // Nothing is asked before the words and files are known to be good.
    const harness::Outcome r = crypt(drive, c.args, "pw\rpw\r");
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(drive.read("locked"), "keep");
  EXPECT_FALSE(drive.exists("q"));
}

}  // namespace
