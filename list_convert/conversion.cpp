/*
 * Turns the records of a binary list into lines of a text file and echoes each on standard output.
 * Every step that can fail goes through stop_if_failed with its own step name, so the code after
 * it can count on success.
 */
#include "list_convert/conversion.h"

#include "common/exit_status.h"
#include "common/output.h"
#include "common/standard_options.h"
#include "list_convert/steps.h"
#include "os/os.h"
#include "os/signals.h"

namespace list_convert {
namespace {

// The echo comes before the list line, so a failed echo ends the run before that record is added
// to the list.
void convert_records(common::BufferedOutput& out, os::Descriptor download,
                     common::BufferedOutput& list, std::int64_t count) {
  DownloadRecord record;
  for (std::int64_t i = 0; i < count; ++i) {
    stop_if_failed(out, os::read_exact(download, record.bytes.data(), kRecordSize).error, kStops,
                   Step::kRecordRead);
    stop_if_failed(out, common::write_line(out, echo_line(record).view()), kStops,
                   Step::kEchoWrite);
    stop_if_failed(out, common::write_line(list, list_line(record).view()), kStops,
                   Step::kListWrite);
  }
}

}  // namespace

int run_conversion() {
  // With the file size signal ignored, a write past the limit fails with an error that
  // stop_if_failed can report, instead of killing the process.
  os::catch_break();
  os::ignore_file_size_signal();
  common::BufferedOutput out = common::open_output(os::kStandardOutput);

  // The input is opened first, so a missing list leaves "filelist" alone.
  const os::Opened download = os::open_read_write(kDownloadListName);
  stop_if_failed(out, download.error, kStops, Step::kDownloadOpen);

  // "filelist" may not be "filelst.dwn" itself (a link, say): emptying it would lose the input.
  const os::Opened created = os::create_truncate(kListName, download.descriptor);
  stop_if_failed(out, created.error, kStops, Step::kListCreate);
  common::BufferedOutput list = common::open_output(created.descriptor);

  // The size is taken once, so records appended during the run are not converted.
  const os::FileSize size = os::file_size(download.descriptor);
  stop_if_failed(out, size.error, kStops, Step::kDownloadSize);

  convert_records(out, download.descriptor, list, record_count(size.size));

  // Lines may still sit in the buffer, so it is flushed before its descriptor is closed; both
  // failures count as the same step.
  stop_if_failed(out, common::flush(list), kStops, Step::kListClose);
  stop_if_failed(out, os::close(list.to).error, kStops, Step::kListClose);
  stop_if_failed(out, os::close(download.descriptor).error, kStops, Step::kDownloadClose);
  stop_if_failed(out, common::flush(out), kStops, Step::kConvertEnd);
  return common::kStatusDone;
}

int run_command_line(std::span<const std::string_view> arguments) {
  const common::StandardOption option = common::standard_option(arguments);
  if (option == common::StandardOption::kNone) return run_conversion();
  common::BufferedOutput out = common::open_output(os::kStandardOutput);
  return common::write_standard_answer(out, option, "DWNLIST", kHelpLines);
}

}  // namespace list_convert
