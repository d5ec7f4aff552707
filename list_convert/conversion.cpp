#include "list_convert/conversion.h"

#include "common/exit_status.h"
#include "common/output.h"
#include "common/standard_options.h"
#include "list_convert/steps.h"
#include "os/os.h"
#include "os/signals.h"

namespace list_convert {
namespace {

void convert_records(common::BufferedOutput& out, os::Descriptor download,
                     common::BufferedOutput& list, std::int64_t count) {
  DownloadRecord record;
  for (std::int64_t i = 0; i < count; ++i) {
    stop_if_failed(out, os::read_exact(download, record.bytes.data(), kRecordSize).error,
                   Step::kRecordRead);
    stop_if_failed(out, common::write_line(out, echo_line(record).view()), Step::kEchoWrite);
    stop_if_failed(out, common::write_line(list, list_line(record).view()), Step::kListWrite);
  }
}

}  // namespace

int run_conversion() {
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(os::kStandardOutput);

  // The input is opened first, so a missing list leaves "filelist" alone.
  const os::Opened download = os::open_read_write(kDownloadListName);
  stop_if_failed(out, download.error, Step::kDownloadOpen);

  // "filelist" may not be "filelst.dwn" itself (a link, say): emptying it would lose the input.
  const os::Opened created = os::create_truncate(kListName, download.descriptor);
  stop_if_failed(out, created.error, Step::kListCreate);
  common::BufferedOutput list = common::open_output(created.descriptor);

  const os::FileSize size = os::file_size(download.descriptor);
  stop_if_failed(out, size.error, Step::kDownloadSize);

  convert_records(out, download.descriptor, list, record_count(size.size));

  stop_if_failed(out, common::flush(list), Step::kListClose);
  stop_if_failed(out, os::close(list.to).error, Step::kListClose);
  stop_if_failed(out, os::close(download.descriptor).error, Step::kDownloadClose);
  stop_if_failed(out, common::flush(out), Step::kConvertEnd);
  return common::kStatusDone;
}

int run_command_line(std::span<const std::string_view> arguments) {
  const common::StandardOption option = common::standard_option(arguments);
  if (option == common::StandardOption::kNone) return run_conversion();
  common::BufferedOutput out = common::open_output(os::kStandardOutput);
  return common::write_standard_answer(out, option, "DWNLIST", kHelpLines);
}

}  // namespace list_convert
