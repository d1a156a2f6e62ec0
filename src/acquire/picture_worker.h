#pragma once

// Picture workers: one thread per picture group of an offer. A worker fetches its files one
// after the other and reports each finished file as a ProgressReport text,
// "group:ordinal:count:failed" (an empty group sends the single report "group:0:0:0"). A file is
// written under a temporary name and renamed when complete, so an interrupted download never
// leaves a truncated picture under the real name.

#include "convert/description_pictures.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorlin {

// PictureGroup numbers.
inline constexpr int kMainPictureGroup = 1;
inline constexpr int kSecondPictureGroup = 2;
inline constexpr int kDescPictureGroup = 3;

std::string ProgressReport(int group, int ordinal, int count, bool failed);

// Fetches one picture into path (its file name cleaned with CleanFileName, its folders as given): HTTP/1.1,
// 10 s read time-out, redirects followed, no retry. True when the file was fetched and written. A set stop
// flag aborts the transfer and writes nothing.
bool fetchPicture(const PictureJob& job, const std::atomic<bool>* stop);

class PictureWorker {
  public:
    using ReportFn = std::function<void(const std::string& report)>;

    // Starts the thread at once.
    PictureWorker(int group, std::vector<PictureJob> jobs, ReportFn report);
    // Stops and joins.
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // After stop() the worker writes no further file and sends no further report.
    void stop() { m_stop.store(true); }
    void join();
    int group() const { return m_group; }

  private:
    void body();

    int m_group;
    std::vector<PictureJob> m_jobs;
    ReportFn m_report;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace quorlin
