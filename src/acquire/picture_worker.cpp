#include "acquire/picture_worker.h"

#include "base/http_client.h"
#include "base/text_utils.h"

#include <fstream>
#include <system_error>

namespace quorlin {

namespace {

constexpr long kPictureReadTimeoutMs = 10000;

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// Writes the bytes beside the target and renames them into place.
bool writeWhole(const std::filesystem::path& target, const std::string& bytes,
                const std::atomic<bool>* stop) {
    std::filesystem::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    if (stopped(stop)) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace

std::string ProgressReport(int group, int ordinal, int count, bool failed) {
    return std::to_string(group) + ":" + std::to_string(ordinal) + ":" + std::to_string(count) + ":" +
           (failed ? "1" : "0");
}

bool fetchPicture(const PictureJob& job, const std::atomic<bool>* stop) {
    HttpRequest request;
    request.url = job.url;
    request.readTimeoutMs = kPictureReadTimeoutMs;
    request.followRedirects = true;
    request.cancel = stop;
    const HttpResponse response = httpRequest(request);
    if (!response.ok() || stopped(stop)) {
        return false;
    }
    // Only the file name is cleaned: the folders are the package's, which may hold any of these
    // characters where the file system allows them, and they exist as they are.
    const std::string name = CleanFileName(job.path.filename().string());
    if (name.empty()) {
        return false;
    }
    const std::filesystem::path target = job.path.parent_path() / name;
    return writeWhole(target, response.body, stop);
}

PictureWorker::PictureWorker(int group, std::vector<PictureJob> jobs, ReportFn report)
    : m_group(group), m_jobs(std::move(jobs)), m_report(std::move(report)) {
    m_thread = std::thread([this] {
        try {
            body();
        } catch (...) {
            // Only the report itself can fail here (out of memory); the run's cancel still ends
            // the offer, and the process goes on.
        }
    });
}

PictureWorker::~PictureWorker() {
    stop();
    join();
}

void PictureWorker::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PictureWorker::body() {
    const int count = static_cast<int>(m_jobs.size());
    if (count == 0) {
        if (!m_stop.load()) {
            m_report(ProgressReport(m_group, 0, 0, false));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (m_stop.load()) {
            return;
        }
        bool ok = false;
        try {
            ok = fetchPicture(m_jobs[static_cast<std::size_t>(i)], &m_stop);
        } catch (...) {
            ok = false; // a file that cannot be written counts as failed, like a failed fetch
        }
        if (m_stop.load()) {
            return;
        }
        m_report(ProgressReport(m_group, i + 1, count, !ok));
    }
}

} // namespace quorlin
