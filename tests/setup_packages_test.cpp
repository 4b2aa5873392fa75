// setup-packages, the script that run-demo, run-tests and .ci/run call to
// install what a fresh machine lacks: run against stand-ins for dpkg,
// apt-get, sudo and id on a PATH of their own, which record every call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// dpkg -s answers from the file "installed" (and "config-files", the state
// of a removed package); apt-get logs its calls with the front end and who
// ran it, refuses to install before an update when "stale" exists, never
// installs what "unavailable" names; sudo and id say whether root runs.
const char* const dpkg = R"(#!/bin/sh
[ "$1" = -s ] || exit 2
while read -r p; do
  if [ "$p" = "$2" ]; then echo "Package: $2"; echo "Status: install ok installed"; exit 0; fi
done <"$FAKE/installed"
while read -r p; do
  if [ "$p" = "$2" ]; then echo "Package: $2"; echo "Status: deinstall ok config-files"; exit 0; fi
done <"$FAKE/config-files"
echo "dpkg-query: package '$2' is not installed" >&2
exit 1
)";
const char* const apt_get = R"(#!/bin/sh
echo "${SUDO_RAN:+sudo }$DEBIAN_FRONTEND apt-get $*" >>"$FAKE/log"
case $1 in
  update) : >"$FAKE/updated"; exit 0 ;;
  install) ;;
  *) exit 2 ;;
esac
if [ -e "$FAKE/stale" ] && [ ! -e "$FAKE/updated" ]; then exit 100; fi
shift
for p in "$@"; do
  case $p in -*) continue ;; esac
  while read -r u; do [ "$u" = "$p" ] && exit 100; done <"$FAKE/unavailable"
done
for p in "$@"; do
  case $p in -*) ;; *) echo "$p" >>"$FAKE/installed" ;; esac
done
)";
const char* const sudo = R"(#!/bin/sh
SUDO_RAN=1 exec "$FAKE/bin/env" "$@"
)";
const char* const id = R"(#!/bin/sh
echo "$FAKE_UID"
)";

const std::string everything =
    "cmake\nmake\ng++\npkg-config\nlibsodium-dev\nlibgtest-dev\nlibgmock-dev\nlibbenchmark-dev\ndpkg-dev\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string installed;                 // dpkg's list before the run
  std::string uid = "0";
  bool with_sudo = true;
  std::string stale_or_unavailable = "";  // "stale", or a package never to be had
  std::string config_files = "";
  int status = 0;
  std::string log = "";                   // apt-get's calls
  std::string err = "";                   // a part of standard error
};

std::string script() { return std::string(ZORBEL_SOURCE_DIR) + "/setup-packages"; }

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  harness::Drive fake;
  auto tool = [&fake](const std::string& name, const std::string& text) {
    fake.write("bin/" + name, text);
    chmod(fake.host("bin/" + name).c_str(), 0755);
  };
  tool("dpkg", dpkg);
  tool("apt-get", apt_get);
  tool("id", id);
  if (c.with_sudo) tool("sudo", sudo);
  // env stands only for itself: the fake sudo runs through it.
  if (symlink("/usr/bin/env", fake.host("bin/env").c_str()) != 0) FAIL() << "no /usr/bin/env";
  fake.write("installed", c.installed);
  fake.write("config-files", c.config_files);
  fake.write("log", "");
  if (c.stale_or_unavailable == "stale") {
    fake.write("stale", "");
    fake.write("unavailable", "");
  } else {
    fake.write("unavailable", c.stale_or_unavailable + "\n");
  }

  harness::Invocation inv;
  inv.program = "/bin/sh";
  inv.args = {script()};
  inv.args.insert(inv.args.end(), c.args.begin(), c.args.end());
  inv.env = {{"PATH", fake.host("bin")}, {"FAKE", fake.root()}, {"FAKE_UID", c.uid}};
  const harness::Outcome r = harness::run(fake, inv);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(fake.read("log"), c.log) << r.err;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

TEST(SetupPackages, InstallsWhatIsMissingOrSaysWhatTo) {
  const std::string sodium = "noninteractive apt-get install -y --no-install-recommends libsodium-dev\n";
  const std::string without_sodium = "cmake\nmake\ng++\npkg-config\nlibgtest-dev\n";
  const Case cases[] = {
      {"nothing missing: no apt-get", {"demo"}, everything},
      {"as root: apt-get itself, without questions", {"demo"}, without_sodium, "0", true, "", "", 0, sodium},
      {"a removed package that left its configuration is missing", {"demo"}, without_sodium, "0", true, "",
       "libsodium-dev\n", 0, sodium},
      {"as another user: through sudo", {"demo"}, without_sodium, "1000", true, "", "", 0, "sudo " + sodium},
      {"the first try fails: update and try again", {"demo"}, without_sodium, "0", true, "stale", "", 0,
       sodium + "noninteractive apt-get update\n" + sodium},
      {"no root and no sudo: names what to install", {"demo"}, without_sodium, "1000", false, "", "", 1, "",
       "apt-get update && apt-get install libsodium-dev\n"},
      {"a package that cannot be had is named", {"demo"}, without_sodium, "0", true, "libsodium-dev", "", 1,
       sodium + "noninteractive apt-get update\n" + sodium, "these Debian packages are missing: libsodium-dev\n"},
      {"the test set wants Google Benchmark too", {"tests"}, without_sodium + "libgmock-dev\ndpkg-dev\n", "0", true,
       "", "", 0,
       "noninteractive apt-get install -y --no-install-recommends libsodium-dev libbenchmark-dev\n"},
      {"the ci set wants clang", {"ci"}, everything, "0", true, "", "", 0,
       "noninteractive apt-get install -y --no-install-recommends clang libclang-rt-dev\n"},
      {"further packages after the set", {"demo", "tmux"}, everything, "0", true, "", "", 0,
       "noninteractive apt-get install -y --no-install-recommends tmux\n"},
      {"--check only tells", {"--check", "demo"}, without_sodium, "0", true, "", "", 1, "", "missing: libsodium-dev\n"},
      {"an unknown set", {"all"}, everything, "0", true, "", "", 2, "", "usage:"},
  };
  for (const Case& c : cases) run(c);
}

}  // namespace
