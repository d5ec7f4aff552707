#include "list_convert/conversion.h"

#include "common/failure_stop.h"
#include "common/os.h"
#include "common/output.h"

namespace list_convert {
namespace {

inline constexpr int kStandardOutput = 1;

using common::Step;

void convert_records(common::BufferedOutput& out, int download_fd, common::BufferedOutput& list,
                     std::int64_t count) {
  DownloadRecord record;
  for (std::int64_t i = 0; i < count; ++i) {
    common::check(out, os::read_exact(download_fd, record.bytes.data(), kRecordSize).error,
                  Step::kRecordRead);
    common::check(out, common::write_line(out, echo_line(record).view()), Step::kEchoWrite);
    common::check(out, common::write_line(list, list_line(record).view()), Step::kListWrite);
  }
}

}  // namespace

int run_conversion() {
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(kStandardOutput);

  // The input is opened first, so a missing list leaves "filelist" alone.
  const os::Result download = os::open_read_write(kDownloadListName);
  common::check(out, download.error, Step::kDownloadOpen);
  const int download_fd = static_cast<int>(download.value);

  // "filelist" may not be "filelst.dwn" itself (a link, say): emptying it would lose the input.
  const os::Result created = os::create_truncate(kListName, download_fd);
  common::check(out, created.error, Step::kListCreate);
  common::BufferedOutput list = common::open_output(static_cast<int>(created.value));

  const os::Result size = os::file_size(download_fd);
  common::check(out, size.error, Step::kDownloadSize);

  convert_records(out, download_fd, list, record_count(size.value));

  common::check(out, common::flush(list), Step::kListClose);
  common::check(out, os::close(list.fd).error, Step::kListClose);
  common::check(out, os::close(download_fd).error, Step::kDownloadClose);
  common::check(out, common::flush(out), Step::kConvertEnd);
  return kStatusDone;
}

}  // namespace list_convert
