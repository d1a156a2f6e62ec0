#include "acquire/picture_worker.h"

#include "base/http_client.h"
#include "base/platform.h"
#include "base/text_files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace quorlin {

namespace {

constexpr long kPictureReadTimeoutMs = 10000;

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// Two files of one offer may share a target (the same address twice, two description pictures
// with the same name): each download gets a temporary name of its own.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    std::filesystem::path temporary = target;
    temporary += ".part" + std::to_string(++counter);
    return temporary;
}

PictureWrite notWritten(bool diskFull) {
    return diskFull ? PictureWrite::DiskFull : PictureWrite::Failed;
}

// Writes the bytes beside the target and renames them into place.
PictureWrite writeWhole(const std::filesystem::path& target, const std::string& bytes,
                        const std::atomic<bool>* stop) {
    const std::filesystem::path temporary = temporaryBeside(target);
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return notWritten(isDiskFullErrno(errno));
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            const int error = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return notWritten(isDiskFullErrno(error));
        }
    }
    std::error_code ec;
    if (stopped(stop)) {
        std::filesystem::remove(temporary, ec);
        return PictureWrite::Failed;
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return notWritten(isDiskFull(ec));
    }
    return PictureWrite::Written;
}

} // namespace

std::string PictureProgress::text() const {
    return std::to_string(group) + ":" + std::to_string(ordinal) + ":" + std::to_string(count) + ":" +
           (failed ? "1" : "0");
}

HttpRequest pictureRequest(const PictureJob& job, const std::atomic<bool>* stop) {
    HttpRequest request;
    request.url = job.url;
    request.readTimeoutMs = kPictureReadTimeoutMs;
    request.followRedirects = true;
    // One offer's pictures and the next offer's share the pool's connections.
    request.closeConnection = false;
    request.cancel = stop;
    return request;
}

PictureWrite writePicture(const PictureJob& job, const std::string& bytes, const std::atomic<bool>* stop) {
    if (stopped(stop)) {
        return PictureWrite::Failed;
    }
    // Only the file name is cleaned: the folders are the package's, which may hold any of these
    // characters where the file system allows them, and they exist as they are.
    const std::string name = cleanFileName(utf8FromPath(job.path.filename()));
    if (name.empty()) {
        return PictureWrite::Failed;
    }
    const std::filesystem::path target = job.path.parent_path() / pathFromUtf8(name);
    return writeWhole(target, bytes, stop);
}

PictureWorker::PictureWorker(HttpPool& pool, int group, std::vector<PictureJob> jobs, ReportFn report)
    : m_pool(pool), m_group(group), m_jobs(std::move(jobs)), m_report(std::move(report)) {
    if (m_jobs.empty()) {
        m_report(PictureProgress{m_group, 0, 0, false});
        return;
    }
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        submit(i, 1);
    }
}

PictureWorker::~PictureWorker() {
    stop();
    join();
}

void PictureWorker::join() {
    std::unique_lock lock(m_mutex);
    m_allEnded.wait(lock, [this] { return m_ended == m_jobs.size(); });
}

void PictureWorker::submit(std::size_t index, int attempt) {
    m_pool.get(pictureRequest(m_jobs[index], &m_stop), [this, index, attempt](HttpResponse&& response) {
        fileEnded(index, attempt, std::move(response));
    });
}

void PictureWorker::fileEnded(std::size_t index, int attempt, HttpResponse&& response) {
    PictureWrite written = PictureWrite::Failed;
    if (response.ok() && !m_stop.load()) {
        try {
            written = writePicture(m_jobs[index], response.body, &m_stop);
        } catch (...) {
            // A file that cannot be written counts as failed, like a failed fetch.
        }
    }
    const bool ok = written == PictureWrite::Written;
    const bool diskFull = written == PictureWrite::DiskFull;
    // Fetching the file again would only meet the same full disk.
    if (!ok && !diskFull && attempt < kPictureAttempts && !m_stop.load() && !response.cancelled()) {
        try {
            submit(index, attempt + 1);
            return;
        } catch (...) {
            // No retry could be queued: the file counts as failed now.
        }
    }
    std::lock_guard lock(m_mutex);
    if (!m_stop.load()) {
        // Under the lock, so that the reports leave in the order of their ordinals.
        try {
            PictureProgress progress{m_group, ++m_reported, static_cast<int>(m_jobs.size()), !ok};
            if (diskFull) {
                progress.diskFull = utf8FromPath(m_jobs[index].path.parent_path());
            }
            m_report(progress);
        } catch (...) {
            // Only the report itself can fail here (out of memory); the file still has to end, or
            // join() would wait for ever. The run's cancel still ends the offer.
        }
    }
    ++m_ended;
    if (m_ended == m_jobs.size()) {
        m_allEnded.notify_all();
    }
}

} // namespace quorlin
