// What the add command writes: the exact bytes of a directory entry and of an empty file's
// entry, the flags of solid and non-solid runs, appending runs, the summary, and the ways a
// run is refused or stopped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/archive_model.h"
#include "support/entry_writer.h"
#include "support/run_program.h"
#include "support/sample_data.h"
#include "support/temp_tree.h"

namespace {

const std::string WINDOW_64M = "\x80\xFF\xFE\x1E";

// Starts the program in cwd without waiting for it; its output is dropped.
pid_t start_program(const std::vector<std::string>& args, const std::string& cwd) {
  std::string cmd = program_shell_command(args, cwd) + " </dev/null >/dev/null 2>&1";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

off_t size_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::vector<uint8_t> flags_of(const std::vector<archive_model::Entry>& entries) {
  std::vector<uint8_t> flags;
  for (const archive_model::Entry& e : entries) flags.push_back(e.flags);
  return flags;
}

TEST(AddEntry, DirectoryEntryBytes) {
  TempTree t;
  t.dir("w/data");
  t.add({"../arc", "data"});
  std::string bytes = read_file(t.path("arc"));
  std::string name = t.stored("w/data", '\\') + "\\";
  std::string head = std::string("\x02", 1) + varint_bytes(name.size() + 1) + name +
                     std::string("\0\0", 2) + WINDOW_64M;
  // One time per separator after the name's first character: the levels from /tmp down.
  size_t levels = 0;
  for (size_t i = 1; i < name.size(); i++) levels += name[i] == '\\';
  uint64_t length = 8 + head.size() + 8 * levels;
  ASSERT_EQ(bytes.size(), length);
  EXPECT_EQ(bytes.substr(0, 8 + head.size()), le64(length) + head);
  // The levels inside the test's own tree are stable; /tmp's own time may move meanwhile.
  std::string times = bytes.substr(8 + head.size());
  EXPECT_EQ(times.substr(times.size() - 24),
            le64(filetime_of(t.root())) + le64(filetime_of(t.path("w"))) +
                le64(filetime_of(t.path("w/data"))));
}

TEST(AddEntry, EmptyFileEntryBytesInASolidRun) {
  TempTree t;
  t.file("w/docs/a.txt");
  t.add({"-s", "../arc", "docs\\a.txt"});
  std::string bytes = read_file(t.path("arc"));
  std::string name = t.stored("w/docs/a.txt", '/');
  std::string head = std::string("\x07", 1) + varint_bytes(name.size() + 1) + name +
                     std::string("\0\0", 2) + WINDOW_64M;
  uint64_t length = 8 + head.size() + 8;
  ASSERT_GT(bytes.size(), length);
  EXPECT_EQ(bytes.substr(0, length), le64(length) + head + le64(filetime_of(t.path("w/docs/a.txt"))));
  std::vector<archive_model::Entry> entries = archive_model::parse(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, t.stored("w/docs", '\\') + "\\");
  EXPECT_EQ(entries[1].flags, 0x01);  // solid, no reset: the engine carries on
  EXPECT_EQ(entry_times(bytes, entries[1]).back(), filetime_of(t.path("w/docs")));
}

TEST(AddEntry, SolidAndNonSolidFlags) {
  TempTree t;
  t.file("w/d/f.a");
  t.file("w/d/g.b");
  t.file("w/d/s/h.c");
  t.add({"-b0", "-h0", "../plain", "d\\*"});
  EXPECT_EQ(flags_of(parse_archive_file(t.path("plain"))),
            (std::vector<uint8_t>{0x06, 0x06, 0x02, 0x02}));

  for (int run = 0; run < 2; run++) {
    t.add({"-b0", "-h0", "-s", "../solid", "d\\*"});
  }
  std::vector<archive_model::Entry> entries = parse_archive_file(t.path("solid"));
  EXPECT_EQ(flags_of(entries),
            (std::vector<uint8_t>{0x07, 0x05, 0x01, 0x01, 0x07, 0x05, 0x01, 0x01}));
  // Only directories selected: the first directory entry begins the run.
  t.add({"-b0", "-h0", "-s", "../dirs", "d"});
  EXPECT_EQ(flags_of(parse_archive_file(t.path("dirs"))), (std::vector<uint8_t>{0x03, 0x01}));

  ProgramResult l = run_program({"l", "../solid"}, t.path("w"));
  std::string f = t.stored("w/d/f.a", '/');
  EXPECT_NE(l.out.find(f + " - solid\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(" n.8 files in archive "), std::string::npos) << l.out;
}

TEST(AddEntry, RecursionStoresBackslashNames) {
  TempTree t;
  t.file("w/d/s/h.c");
  t.add({"-b0", "-h0", "-r", "../arc", "d\\*"});
  std::vector<archive_model::Entry> entries = parse_archive_file(t.path("arc"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, t.stored("w/d/s/h.c", '\\'));
}

TEST(AddEntry, AppendingKeepsEarlierEntriesAndReportsTheGrowth) {
  TempTree t;
  t.file("w/d/x.txt");
  t.add({"-b0", "-h0", "../arc", "d\\x.txt"});
  std::string before = read_file(t.path("arc"));
  ProgramResult second = t.add({"-b0", "-h0", "../arc", "d\\x.txt"});
  std::string after = read_file(t.path("arc"));
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(archive_model::parse(after).size(), 4u);
  EXPECT_NE(second.out.find(" Compressed 0 bytes to " + std::to_string(after.size() - before.size()) +
                            " bytes \n"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("Archive is "), std::string::npos);
}

TEST(AddEntry, NoFilesStillWritesDirectoriesAndSummary) {
  TempTree t;
  t.file("w/d/s/x.txt", "12345");
  ProgramResult r = t.add({"-b0", "-h0", "../arc", "d"});
  std::string bytes = read_file(t.path("arc"));
  EXPECT_EQ(archive_model::parse(bytes).size(), 2u);
  EXPECT_NE(r.out.find("WARNING: No files Compressed 5 bytes to " + std::to_string(bytes.size()) +
                       " bytes \n"),
            std::string::npos)
      << r.out;
}

TEST(AddEntry, UnwritableArchiveEndsTheRun) {
  TempTree t;
  t.file("w/d/x.txt");
  ProgramResult r = run_program({"a", "../nodir/arc", "d\\x.txt"}, t.path("w"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Source file "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("arc error!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" Compressed "), std::string::npos);
}

// The program's command as the user nobody can run it: the program's binary (the command's
// last word) copied into dir, which the caller gives to nobody, since the checkout that holds
// the binary may lie in a folder that no other user can enter. Empty when the command does
// not end in a file.
std::string command_copied_into(const std::string& dir) {
  const std::string cmd = program_command();
  const size_t space = cmd.find_last_of(' ');
  const std::string binary = space == std::string::npos ? cmd : cmd.substr(space + 1);
  const std::string copy = dir + "/" + binary.substr(binary.find_last_of('/') + 1);
  std::error_code ec;
  if (!std::filesystem::copy_file(binary, copy, ec)) return "";
  return (space == std::string::npos ? "" : cmd.substr(0, space + 1)) + shell_quote(copy);
}

// An archive that may be written but not read is neither taken for a missing one nor
// created anew: the run ends with "Source file ... error!" and the archive as it was. Root
// reads every file, so as root the run drops to the user nobody (setpriv), running a copy of
// the program inside the tree; under wine it cannot, since wine runs only for the owner of
// its prefix.
TEST(AddEntry, ArchiveThatCannotBeReadIsLeftAsItWas) {
  if (testing_windows_build()) GTEST_SKIP() << "wine runs only for the owner of its prefix";
  const bool root = geteuid() == 0;
  if (root && system("setpriv --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "running as root without setpriv to drop to an unprivileged user";
  }
  TempTree t;
  t.file("w/d/f1.txt", "first\n");
  t.file("w/d/new.txt", "new\n");
  t.add({"../wo.kru", "d\\f1.txt"});
  const std::string before = read_file(t.path("wo.kru"));
  std::string program = program_command();
  const std::string out = t.path("out.txt");
  // The program with args in w, as nobody when root, its output in out.
  const auto run_in_w = [&](const std::string& args) {
    const std::string user = root ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const std::string cmd = "cd " + shell_quote(t.path("w")) + " && exec " + user + program +
                            args + " >" + shell_quote(out) + " 2>&1";
    return system(cmd.c_str());
  };
  if (root) {
    t.dir("bin");
    program = command_copied_into(t.path("bin"));
    ASSERT_FALSE(program.empty()) << "the program's binary is not the last word of "
                                  << program_command();
    ASSERT_EQ(system(("chown -R nobody:nogroup " + shell_quote(t.root())).c_str()), 0);
    // The tree itself may lie where nobody cannot enter (a private TMPDIR): then the test
    // cannot run here, which the usage text of a run without arguments shows.
    if (run_in_w("") == -1 || read_file(out).find("Usage: ") == std::string::npos) {
      GTEST_SKIP() << "the program does not start as nobody in " << t.root() << ": "
                   << read_file(out);
    }
  }
  ASSERT_EQ(chmod(t.path("wo.kru").c_str(), 0222), 0);
  int status = run_in_w(" a ../wo.kru 'd\\new.txt'");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(out);
  EXPECT_NE(read_file(out).find("wo.kru error!"), std::string::npos) << read_file(out);
  EXPECT_EQ(read_file(out).find(" Compressed "), std::string::npos) << read_file(out);
  ASSERT_EQ(chmod(t.path("wo.kru").c_str(), 0644), 0);
  EXPECT_EQ(read_file(t.path("wo.kru")), before);
}

// An archive named by a symbolic link whose target is missing: the target is created, and the
// link, still a link, names the archive.
TEST(AddEntry, ArchiveNamedByADanglingLinkIsCreatedAtItsTarget) {
  TempTree t;
  t.file("w/d/x.txt", "through the link\n");
  ASSERT_EQ(symlink("target.kru", t.path("link.kru").c_str()), 0);
  t.add({"../link.kru", "d\\x.txt"});
  const std::vector<archive_model::Entry> entries = parse_archive_file(t.path("target.kru"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, t.stored("w/d/x.txt", '/'));
  struct stat st;
  ASSERT_EQ(lstat(t.path("link.kru").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AddEntry, TooLongPathIsRefusedBeforeAnyEntry) {
  TempTree t;
  t.file("w/d/short.txt");
  t.file("w/d/" + std::string(250, 'n'));
  write_file(t.path("arc"), "old");
  ProgramResult r = run_program({"a", "../arc", "d\\short.txt", "d"}, t.path("w"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Path too long"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string(250, 'n')), std::string::npos);
  EXPECT_EQ(read_file(t.path("arc")), "old");
}

TEST(AddEntry, FileBeyondTheLargestSizeIsRefused) {
  TempTree t;
  t.dir("w/d");
  // A sparse file one byte beyond what the size field can hold.
  write_file(t.path("w/d/huge.bin"), "");
  ASSERT_EQ(truncate(t.path("w/d/huge.bin").c_str(), 0x81020407FLL + 1), 0);
  write_file(t.path("arc"), "old");
  ProgramResult r = run_program({"a", "../arc", "d\\huge.bin"}, t.path("w"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("File too large: "), std::string::npos) << r.out;
  EXPECT_EQ(read_file(t.path("arc")), "old");
}

TEST(AddEntry, WriteErrorOnTheArchiveEndsTheRun) {
  if (testing_windows_build()) GTEST_SKIP() << "/dev/full is a Linux device";
  TempTree t;
  t.file("w/d/x.txt");
  ProgramResult r = run_program({"a", "/dev/full", "d\\x.txt"}, t.path("w"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Write error on archive "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" Compressed "), std::string::npos);
}

// A run killed inside an entry leaves it begun (length field 0). The next run cuts it off
// before it appends, so that every complete entry, old and new, lists and extracts.
TEST(AddEntry, RunKilledInsideAnEntryIsCutOffByTheNextRun) {
  TempTree t;
  const std::string a = samples::text(3000, 1), c = samples::text(2000, 3);
  t.file("w/d/a.txt", a);
  t.file("w/d/c.txt", c);
  // Three chunks of the 8 MiB window: the first block reaches the archive long before the end.
  t.file("w/d/big.txt", samples::text(24 << 20, 2));
  t.add({"-b0", "-h0", "../arc", "d\\a.txt"});
  const off_t complete = size_of(t.path("arc"));

  pid_t pid = start_program({"a", "-b0", "-h0", "../arc", "d\\big.txt"}, t.path("w"));
  ASSERT_GT(pid, 0);
  int status = 0;
  bool exited = false;
  while (size_of(t.path("arc")) <= complete) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    usleep(1000);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be interrupted";
  std::string killed = read_file(t.path("arc"));
  ASSERT_GT(killed.size(), static_cast<size_t>(complete));
  ASSERT_EQ(killed.substr(static_cast<size_t>(complete), 8), std::string(8, '\0'));

  ProgramResult r = t.add({"-b0", "-h0", "../arc", "d\\c.txt"});
  EXPECT_NE(r.out.find("The unfinished entry at offset " + std::to_string(complete) + " of "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("arc is removed before adding.\n"), std::string::npos) << r.out;
  std::string bytes = read_file(t.path("arc"));
  EXPECT_EQ(bytes.substr(0, static_cast<size_t>(complete)),
            killed.substr(0, static_cast<size_t>(complete)));
  EXPECT_NE(r.out.find(" bytes to " + std::to_string(bytes.size() - static_cast<size_t>(complete)) +
                       " bytes \n"),
            std::string::npos)
      << "the growth counts from the cut: " << r.out;
  std::vector<archive_model::Entry> entries = archive_model::parse(bytes);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, t.stored("w/d/a.txt", '/'));
  EXPECT_EQ(entries[2].name, t.stored("w/d/c.txt", '/'));

  ProgramResult l = run_program({"l", "../arc"}, t.path("w"));
  EXPECT_EQ(l.err, "");
  EXPECT_NE(l.out.find(" n.4 files in archive "), std::string::npos) << l.out;
  ProgramResult x = run_program({"x", "../arc", "../out"}, t.path("w"));
  EXPECT_EQ(x.err, "");
  EXPECT_NE(x.out.find(" OK! \n"), std::string::npos) << x.out;
  const std::string landed = t.path("out") + "/" + t.root().substr(1) + "/w/d/";
  EXPECT_EQ(read_file(landed + "a.txt"), a);
  EXPECT_EQ(read_file(landed + "c.txt"), c);
}

// Damage anywhere but a begun last entry: nothing is appended and the archive stays as it is.
TEST(AddEntry, DamagedArchiveIsLeftAsItIs) {
  TempTree t;
  t.file("w/d/x.txt", "x");
  t.add({"-b0", "-h0", "../arc", "d\\x.txt"});
  const std::string good = read_file(t.path("arc"));
  write_file(t.path("arc"), good + "xyz");
  ProgramResult r = run_program({"a", "-b0", "-h0", "../arc", "d\\x.txt"}, t.path("w"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("arc is damaged at offset " + std::to_string(good.size()) +
                       "; nothing was added.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(" Compressed "), std::string::npos);
  EXPECT_EQ(read_file(t.path("arc")), good + "xyz");
}

// Out of memory: everything an entry needs is allocated before the archive is opened, so the
// run ends with "No memory " and the archive as it was. The limit of the address space only
// means what it says for this build's own program: not under a sanitizer (whose shadow memory
// the limit would not hold), qemu or wine.
TEST(AddEntry, NoMemoryLeavesTheArchiveAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  if (program_command() != KRU_DEFAULT_CMD) GTEST_SKIP() << "not the native program";
  TempTree t;
  t.file("w/d/x.txt", "x");
  t.file("w/d/y.txt", samples::text(5000, 4));
  t.add({"-b0", "-h0", "../arc", "d\\x.txt"});
  const std::string before = read_file(t.path("arc"));
  const std::string out = t.path("out.txt");
  std::string cmd = program_shell_command({"a", "-b0", "-h0", "../arc", "d\\y.txt"}, t.path("w"),
                                          "ulimit -v 120000") +
                    " >" + shell_quote(out);
  int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_file(out).find("No memory \n"), std::string::npos) << read_file(out);
  EXPECT_EQ(read_file(t.path("arc")), before);
}

}  // namespace
