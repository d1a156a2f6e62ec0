#pragma once

// Picture workers: one per picture group of an offer. A worker hands its files to the run's
// picture pool, which fetches them side by side with the other groups' files over a few reused
// connections, and reports each finished file as a PictureProgress (group, ordinal, count,
// failed), where the ordinal counts the group's files finished so far (so the report with
// ordinal = count is the group's last, whatever order the files arrive in). An empty group sends
// the single report {group, 0, 0, false}. A picture that fails is fetched once more
// before it counts as failed; one that a full disk kept from being written is not (the disk stays
// full), and its report names the folder. A file is written under a temporary name and renamed when
// complete, so an interrupted download never leaves a truncated picture under the real name.

#include "base/http_pool.h"
#include "convert/description_pictures.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorlin {

// PictureGroup numbers.
inline constexpr int kMainPictureGroup = 1;
inline constexpr int kSecondPictureGroup = 2;
inline constexpr int kDescPictureGroup = 3;

struct PictureProgress {
    int group = 0;
    int ordinal = 0; // files of the group finished so far, this one included
    int count = 0;   // files of the group
    bool failed = false;
    // The folder that a full disk kept the file from, when that is why it failed; else empty.
    std::string diskFull;

    bool groupDone() const { return ordinal == count; }
    // The report as text, "group:ordinal:count:failed" (failed is 1 or 0), for the run's observers.
    std::string text() const;
    bool operator==(const PictureProgress&) const = default;
};

// The request of one picture: HTTP/1.1, 10 s read time-out, redirects followed.
HttpRequest pictureRequest(const PictureJob& job, const std::atomic<bool>* stop);

// What became of a fetched picture's file.
enum class PictureWrite {
    Written,
    Failed,   // it could not be written, or the stop flag was set meanwhile
    DiskFull, // the disk had no room for it
};

// Writes a fetched picture to its path (its file name cleaned with cleanFileName, its folders as
// given) through a temporary file.
PictureWrite writePicture(const PictureJob& job, const std::string& bytes, const std::atomic<bool>* stop);

// How many times a picture is requested before it counts as failed.
inline constexpr int kPictureAttempts = 2;

class PictureWorker {
  public:
    using ReportFn = std::function<void(const PictureProgress& report)>;

    // Queues the group's files on the pool at once. Reports come from the pool's thread.
    PictureWorker(HttpPool& pool, int group, std::vector<PictureJob> jobs, ReportFn report);
    // Stops and waits until the pool is done with the group's files.
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // After stop() the worker writes no further file and sends no further report.
    void stop() { m_stop.store(true); }
    // Waits until every file of the group has been fetched, has failed, or was stopped.
    void join();
    int group() const { return m_group; }

  private:
    void submit(std::size_t index, int attempt);
    void fileEnded(std::size_t index, int attempt, HttpResponse&& response);

    HttpPool& m_pool;
    int m_group;
    std::vector<PictureJob> m_jobs;
    ReportFn m_report;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_allEnded;
    std::size_t m_ended = 0;
    int m_reported = 0;
};

} // namespace quorlin
