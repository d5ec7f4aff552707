// The Win32 layer: Windows' own refusals carry the numbers users see, and the kind of a handle
// decides how output goes out.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/output.h"
#include "os/os.h"
#include "os/process.h"

namespace {

// A fresh directory under the temporary directory, removed with its files when it goes.
class WindowsTempDir {
 public:
  // The name joins the process id with a counter shared by all objects of the class, so two
  // directories alive in one run, or in two runs at once, do not collide. A directory that already
  // exists makes CreateDirectoryA fail. The constructor then throws, so the test fails at once and
  // the destructor does not run on a directory it did not make.
  WindowsTempDir() {
    char base[MAX_PATH + 1];
    ::GetTempPathA(sizeof base, base);
    static int counter = 0;
    path_ = std::string(base) + "dostools-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    if (!::CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error("CreateDirectory");
  }
  ~WindowsTempDir() {
    WIN32_FIND_DATAA entry;
    const HANDLE search = ::FindFirstFileA((path_ + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // The attributes are reset before the removal because DeleteFileA refuses a read-only
        // file, and a test may end with one still marked.
        const std::string name = file(entry.cFileName);
        ::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        // RemoveDirectoryA takes only an empty directory, so the cleanup goes one level deep. A
        // test that puts files inside a subfolder must remove them itself, or both directories
        // stay behind.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          ::RemoveDirectoryA(name.c_str());
        } else {
          ::DeleteFileA(name.c_str());
        }
      } while (::FindNextFileA(search, &entry));
      ::FindClose(search);
    }
    ::RemoveDirectoryA(path_.c_str());
  }
  // Only joins the names and creates nothing, so a test can also ask for a path that is missing or
  // that lies in a folder that does not exist.
  std::string file(const std::string& name) const { return path_ + "\\" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Goes straight to Win32, so the contents a test starts from do not depend on the layer under
// test. CREATE_ALWAYS replaces a file that is already there.
void write_file(const std::string& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT leaves only this function, which must return void for it to compile. The failure is
  // recorded, but the calling test goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  ::CloseHandle(file);
}

// Shares both reading and writing, because several tests read a file while the layer still has it
// open for writing, and the open would otherwise be refused.
std::string read_file(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A text instead of an error, so that a comparison in the caller fails and shows it. It also
  // keeps a missing file distinct from an empty one, which gives an empty string.
  if (file == INVALID_HANDLE_VALUE) return "(cannot read)";
  // One read into a fixed buffer: a file longer than 65536 bytes would come back cut to that
  // length.
  std::string bytes(65536, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

TEST(WindowsErrorNumber, MapsWindowsErrorsToTheNumbersUsersSee) {
  struct Case {
    DWORD system_error;
    int number;
  };
  // Many system errors share one number. A sharing or lock violation becomes 5 just as a denied
  // access does, so the tests below expect 5 both for a file held by someone else and for a
  // read-only one.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_BUFFER_OVERFLOW, 3},
      {ERROR_DIRECTORY, 3},
      {ERROR_CANT_RESOLVE_FILENAME, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {1295 /* disk quota exceeded */, 101},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_INVALID_FUNCTION, 162},
      {ERROR_NO_DATA, 162},
      {ERROR_INVALID_PARAMETER, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system_error);
    EXPECT_EQ(os::error_number(static_cast<int>(c.system_error)), c.number);
  }
}

TEST(WindowsOs, RealRefusalsCarryTheirNumbers) {
  WindowsTempDir dir;
  write_file(dir.file("plain"), "x");
  ::CreateDirectoryA(dir.file("folder").c_str(), nullptr);
  // The folder exists and only the file is missing, which gives 2. In the next two lines the
  // folder itself is missing, which gives 3 for opening and creating alike.
  EXPECT_EQ(os::open_read_write(dir.file("missing").c_str()).error, 2);
  EXPECT_EQ(os::open_read_write(dir.file("nowhere\\list").c_str()).error, 3);
  EXPECT_EQ(os::create_truncate(dir.file("nowhere\\list").c_str()).error, 3);
  // Windows allows no < in a file name, so the name itself is refused and counts as a bad path, 3,
  // not as a missing file, 2.
  EXPECT_EQ(os::open_read_write(dir.file("bad<name").c_str()).error, 3);
  EXPECT_EQ(os::open_read_write(dir.file("folder").c_str()).error, 5);
  EXPECT_EQ(os::create_truncate(dir.file("folder").c_str()).error, 5);
  EXPECT_EQ(os::close(os::Descriptor(40)).error, 6);
}

TEST(WindowsOs, AFileAnotherProgramHoldsAloneIsAccessDenied) {
  WindowsTempDir dir;
  write_file(dir.file("filelst.dwn"), "x");
  // A share mode of 0 refuses every other open while this handle lives, even though the handle
  // itself only reads.
  const HANDLE held = ::CreateFileA(dir.file("filelst.dwn").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(os::open_read_write(dir.file("filelst.dwn").c_str()).error, 5);
  EXPECT_EQ(os::create_truncate(dir.file("filelst.dwn").c_str()).error, 5);
  ::CloseHandle(held);
}

TEST(WindowsOs, AReadOnlyFileIsAccessDenied) {
  WindowsTempDir dir;
  write_file(dir.file("filelist"), "KEEP\r\n");
  ::SetFileAttributesA(dir.file("filelist").c_str(), FILE_ATTRIBUTE_READONLY);
  // Wine keeps the attribute as missing write bits, which do not stop root.
  const HANDLE probe = ::CreateFileA(dir.file("filelist").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    ::SetFileAttributesA(dir.file("filelist").c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "the read-only attribute stops no one here (wine run as root)";
  }
  EXPECT_EQ(os::open_read_write(dir.file("filelist").c_str()).error, 5);
  EXPECT_EQ(os::create_truncate(dir.file("filelist").c_str()).error, 5);
  ::SetFileAttributesA(dir.file("filelist").c_str(), FILE_ATTRIBUTE_NORMAL);
  // The refused create must not have emptied the file on its way to the error.
  EXPECT_EQ(read_file(dir.file("filelist")), "KEEP\r\n");
}

TEST(WindowsOs, ReadExactReportsAShortRecordAs100) {
  WindowsTempDir dir;
  write_file(dir.file("short"), "12345");
  const os::Opened opened = os::open_read_write(dir.file("short").c_str());
  ASSERT_EQ(opened.error, 0);
  const os::Descriptor fd = opened.descriptor;
  char record[4];
  // The file has 5 bytes: the first record takes 4, and the second finds 1 of the 4 it needs,
  // which is error 100 and not a short success.
  EXPECT_EQ(os::read_exact(fd, record, 4).error, 0);
  EXPECT_EQ(os::read_exact(fd, record, 4).error, 100);
  EXPECT_EQ(os::file_size(fd).size, 5);
  EXPECT_EQ(os::close(fd).error, 0);
  // Nothing is opened between the two closes, so the descriptor cannot have been given out again,
  // and the second close must find it invalid.
  EXPECT_EQ(os::close(fd).error, 6);
}

TEST(WindowsOs, CreateEmptiesAnExistingFileAndWritesBytesAsTheyAre) {
  WindowsTempDir dir;
  // These 28 bytes are longer than the 11 written below. If the create did not empty the file, 17
  // old bytes would follow the new ones and the final comparison would fail.
  write_file(dir.file("list"), "old contents that are longer");
  const os::Opened created = os::create_truncate(dir.file("list").c_str());
  ASSERT_EQ(created.error, 0);
  const os::Descriptor fd = created.descriptor;
  EXPECT_FALSE(os::is_character_device(fd));
  // No text mode: a lone LF stays one byte, a Ctrl-Z is no end.
  EXPECT_EQ(os::write_all(fd, std::string_view("new\nline\r\n\x1A", 11)).error, 0);
  EXPECT_EQ(os::close(fd).error, 0);
  EXPECT_EQ(read_file(dir.file("list")), std::string("new\nline\r\n\x1A", 11));
}

TEST(WindowsOs, CreatingTheFileOpenOnAnotherDescriptorIsRefusedBeforeItIsEmptied) {
  WindowsTempDir dir;
  write_file(dir.file("filelst.dwn"), "records");
  const os::Opened list = os::open_read_write(dir.file("filelst.dwn").c_str());
  ASSERT_EQ(list.error, 0);
  const os::Descriptor fd = list.descriptor;
  // The second argument names a descriptor whose file must not be created over. The contents are
  // read afterwards because an error that came after the truncation would already have lost the
  // records.
  EXPECT_EQ(os::create_truncate(dir.file("filelst.dwn").c_str(), fd).error, 5);
  EXPECT_EQ(read_file(dir.file("filelst.dwn")), "records");
  // The same guard lets a different file through, so it compares files and does not refuse every
  // create while a descriptor is given.
  const os::Opened other = os::create_truncate(dir.file("filelist").c_str(), fd);
  EXPECT_EQ(other.error, 0);
  EXPECT_EQ(os::close(other.descriptor).error, 0);
  EXPECT_EQ(os::close(fd).error, 0);
}

TEST(WindowsOs, TheNulDeviceGetsALineAtATime) {
  const os::Opened nul = os::create_truncate("NUL");
  ASSERT_EQ(nul.error, 0);
  const os::Descriptor fd = nul.descriptor;
  EXPECT_TRUE(os::is_character_device(fd));
  common::BufferedOutput out = common::open_output(fd);
  EXPECT_TRUE(out.line_at_a_time);
  EXPECT_EQ(common::write_line(out, "C:\\UP\\GAME.ZIP"), 0);
  EXPECT_EQ(out.used, 0u);  // handed over at its line end
  EXPECT_EQ(os::close(fd).error, 0);
}

TEST(WindowsOs, AFileGetsWholeBlocks) {
  WindowsTempDir dir;
  const os::Opened created = os::create_truncate(dir.file("UPLOAD.LST").c_str());
  ASSERT_EQ(created.error, 0);
  common::BufferedOutput out = common::open_output(created.descriptor);
  EXPECT_FALSE(out.line_at_a_time);
  const std::string name(40, 'N');  // 42 bytes a line: the fourth line fills the first block
  for (int line = 0; line < 4; ++line) EXPECT_EQ(common::write_line(out, name), 0);
  // Four lines make 4 * 42 = 168 bytes. Three lines fill 126, the fourth adds the 2 that complete
  // the block of 128, and its other 40 bytes stay in the buffer until the flush.
  EXPECT_EQ(read_file(dir.file("UPLOAD.LST")).size(), 128u);
  EXPECT_EQ(common::flush(out), 0);
  EXPECT_EQ(read_file(dir.file("UPLOAD.LST")).size(), 168u);
  EXPECT_EQ(os::close(out.to).error, 0);
}

TEST(WindowsOs, AppendingPutsEveryWriteAtTheEnd) {
  WindowsTempDir dir;
  write_file(dir.file("larkline.log"), "old\n");
  const os::Opened first = os::open_append_without_waiting(dir.file("larkline.log").c_str());
  ASSERT_EQ(first.error, 0);
  // Both descriptors are opened while the file has 4 bytes. If each kept a position of its own,
  // "two" would land at offset 4 over "one"; the interleaved writes below show that each goes to
  // the current end.
  const os::Opened second = os::open_append_without_waiting(dir.file("larkline.log").c_str());
  ASSERT_EQ(second.error, 0);
  EXPECT_EQ(os::write_without_waiting(first.descriptor, "one\n").bytes, 4u);
  EXPECT_EQ(os::write_without_waiting(second.descriptor, "two\n").error, 0);
  EXPECT_EQ(os::write_without_waiting(first.descriptor, "three\n").error, 0);
  EXPECT_EQ(read_file(dir.file("larkline.log")), "old\none\ntwo\nthree\n");
  EXPECT_EQ(os::close(first.descriptor).error, 0);
  EXPECT_EQ(os::close(second.descriptor).error, 0);
  // Made when missing.
  const os::Opened made = os::open_append_without_waiting(dir.file("new.log").c_str());
  ASSERT_EQ(made.error, 0);
  EXPECT_EQ(os::close(made.descriptor).error, 0);
  // An empty string proves that the file was made, as read_file gives another text for one it
  // cannot open.
  EXPECT_EQ(read_file(dir.file("new.log")), "");
  // A missing file is made, a missing folder is not.
  EXPECT_EQ(os::open_append_without_waiting(dir.file("nowhere\\new.log").c_str()).error, 3);
  EXPECT_EQ(os::write_without_waiting(os::Descriptor(40), "x").error, 6);
}

TEST(WindowsOs, EnvironmentVariablesTellSetFromEmptyFromMissing) {
  const std::string name = "DOSTOOLS_TEST_" + std::to_string(::GetCurrentProcessId());
  const std::wstring wide_name(name.begin(), name.end());
  EXPECT_EQ(os::environment_variable(name.c_str()), std::nullopt);
  // Letters the ANSI code page has, and letters it lacks: UTF-8 either way.
  ::SetEnvironmentVariableW(wide_name.c_str(), L"C:\\Run\\\u00E9t\u00E9");
  EXPECT_EQ(os::environment_variable(name.c_str()), "C:\\Run\\\xC3\xA9t\xC3\xA9");
  ::SetEnvironmentVariableW(wide_name.c_str(), L"C:\\\u03A9\u03BC\u03AD\u03B3\u03B1");
  EXPECT_EQ(os::environment_variable(name.c_str()), "C:\\\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1");
  ::SetEnvironmentVariableW(wide_name.c_str(), L"");
  // GetEnvironmentVariableW returns a length of 0 for an empty variable as well as for a missing
  // one, and only the last error tells them apart. This line and the one after the removal hold
  // the two cases separate.
  EXPECT_EQ(os::environment_variable(name.c_str()), "");
  ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  EXPECT_EQ(os::environment_variable(name.c_str()), std::nullopt);
}

// Paths are UTF-8 above the layer: each names the file whose wide name has those letters,
// whether or not a code page has them.
TEST(WindowsOs, PathsInAnyScriptNameTheirOwnFiles) {
  struct Case {
    const char* name;
    const wchar_t* wide;
  };
  // In the second name the letter d is written \x64 because d is itself a hex digit: placed
  // directly after \xB3 it would be read as part of that escape.
  const Case cases[] = {
      {"jos\xC3\xA9.log", L"jos\u00E9.log"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA.log", L"\u0141\u00F3d\u017A.log"},
      {"\xCE\x97\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1.log", L"\u0397\u03BC\u03AD\u03C1\u03B1.log"},
      {"\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log",
       L"\u0416\u0443\u0440\u043D\u0430\u043B.log"},
      {"\xE6\x97\xA5\xE8\xAA\x8C.log", L"\u65E5\u8A8C.log"},
      {"\xF0\x9F\x93\x9C.log", L"\U0001F4DC.log"},  // beyond the BMP: two wide characters
  };
  WindowsTempDir dir;
  // Widening byte by byte is right for ASCII only, so the temporary path must be ASCII. The
  // letters under test come in through the wide names instead.
  const std::wstring folder(dir.path().begin(), dir.path().end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    const std::wstring wide = folder + L"\\" + c.wide;
    const os::Opened made = os::create_truncate(path.c_str());
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(os::write_all(made.descriptor, "made").error, 0);
    EXPECT_EQ(os::close(made.descriptor).error, 0);
    // Looks the file up by its wide name without the layer. Opening it again through the layer
    // alone would also succeed if every call garbled the name in the same way.
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    const os::Opened appended = os::open_append_without_waiting(path.c_str());
    ASSERT_EQ(appended.error, 0);
    EXPECT_EQ(os::write_without_waiting(appended.descriptor, ", appended").error, 0);
    EXPECT_EQ(os::close(appended.descriptor).error, 0);
    const os::Opened opened = os::open_read_write(path.c_str());
    ASSERT_EQ(opened.error, 0);
    // "made" is 4 bytes and ", appended" 10, so 14 shows that all three opens reached one file.
    EXPECT_EQ(os::file_size(opened.descriptor).size, 14);
    EXPECT_EQ(os::close(opened.descriptor).error, 0);
    // Deleted here by its wide name, because the directory's own cleanup lists names in the ANSI
    // code page and could not name a file whose letters that page lacks.
    EXPECT_TRUE(::DeleteFileW(wide.c_str()));
  }
  // A name with a look-alike in it is another name.
  const std::string superscript = dir.file("list\xC2\xB9.log");
  const os::Opened made = os::create_truncate(superscript.c_str());
  ASSERT_EQ(made.error, 0);
  EXPECT_EQ(os::close(made.descriptor).error, 0);
  // A conversion to a code page may replace the superscript one with a plain 1. The file would
  // then appear as list1.log, which must not exist.
  EXPECT_EQ(::GetFileAttributesW((folder + L"\\list1.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(::DeleteFileW((folder + L"\\list\u00B9.log").c_str()));
}

}  // namespace
