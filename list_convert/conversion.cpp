#include "list_convert/conversion.h"

#include "common/failure_stop.h"
#include "common/os.h"
#include "common/output.h"

namespace list_convert {
namespace {

using common::Step;

void convert_records(common::BufferedOutput& out, os::Descriptor download,
                     common::BufferedOutput& list, std::int64_t count) {
  DownloadRecord record;
  for (std::int64_t i = 0; i < count; ++i) {
    common::check(out, os::read_exact(download, record.bytes.data(), kRecordSize).error,
                  Step::kRecordRead);
    common::check(out, common::write_line(out, echo_line(record).view()), Step::kEchoWrite);
    common::check(out, common::write_line(list, list_line(record).view()), Step::kListWrite);
  }
}

}  // namespace

int run_conversion() {
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(os::kStandardOutput);

  // The input is opened first, so a missing list leaves "filelist" alone.
  const os::Opened download = os::open_read_write(kDownloadListName);
  common::check(out, download.error, Step::kDownloadOpen);

  // "filelist" may not be "filelst.dwn" itself (a link, say): emptying it would lose the input.
  const os::Opened created = os::create_truncate(kListName, download.descriptor);
  common::check(out, created.error, Step::kListCreate);
  common::BufferedOutput list = common::open_output(created.descriptor);

  const os::FileSize size = os::file_size(download.descriptor);
  common::check(out, size.error, Step::kDownloadSize);

  convert_records(out, download.descriptor, list, record_count(size.size));

  common::check(out, common::flush(list), Step::kListClose);
  common::check(out, os::close(list.to).error, Step::kListClose);
  common::check(out, os::close(download.descriptor).error, Step::kDownloadClose);
  common::check(out, common::flush(out), Step::kConvertEnd);
  return kStatusDone;
}

}  // namespace list_convert
