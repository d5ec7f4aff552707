#include "list_convert/conversion.h"

#include "common/os.h"
#include "common/output.h"
#include "list_convert/steps.h"

namespace list_convert {
namespace {

inline constexpr int kStandardOutput = 1;

void convert_records(common::BufferedOutput& out, int download_fd, common::BufferedOutput& list,
                     std::int64_t count) {
  DownloadRecord record;
  for (std::int64_t i = 0; i < count; ++i) {
    stop_if_failed(out, os::read_exact(download_fd, record.bytes.data(), kRecordSize).error,
                   Step::kRecordRead);
    stop_if_failed(out, common::write_line(out, echo_line(record).view()), Step::kEchoWrite);
    stop_if_failed(out, common::write_line(list, list_line(record).view()), Step::kListWrite);
  }
}

}  // namespace

int run_conversion() {
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(kStandardOutput);

  // The input is opened first, so a missing list leaves "filelist" alone.
  const os::Result download = os::open_read_write(kDownloadListName);
  stop_if_failed(out, download.error, Step::kDownloadOpen);
  const int download_fd = static_cast<int>(download.value);

  // "filelist" may not be "filelst.dwn" itself (a link, say): emptying it would lose the input.
  const os::Result created = os::create_truncate(kListName, download_fd);
  stop_if_failed(out, created.error, Step::kListCreate);
  common::BufferedOutput list = common::open_output(static_cast<int>(created.value));

  const os::Result size = os::file_size(download_fd);
  stop_if_failed(out, size.error, Step::kDownloadSize);

  convert_records(out, download_fd, list, record_count(size.value));

  stop_if_failed(out, common::flush(list), Step::kListClose);
  stop_if_failed(out, os::close(list.fd).error, Step::kListClose);
  stop_if_failed(out, os::close(download_fd).error, Step::kDownloadClose);
  stop_if_failed(out, common::flush(out), Step::kConvertEnd);
  return os::kStatusDone;
}

}  // namespace list_convert
