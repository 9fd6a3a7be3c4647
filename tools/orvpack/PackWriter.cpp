#include "PackWriter.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "FrameCompressor.h"
#include "HostFiles.h"
#include "archive/EngineCause.h"
#include "archive/ArchiveFormat.h"
#include "core/Memory.h"
#include "platform/WinApi.h"

namespace OrvPack {

namespace {

using ORV2::Allocate;
using ORV2::Free;

// Finished frames held for their turn while an earlier file is still being compressed.
constexpr uint64_t kFinishedBudget = 4 * 1024 * 1024;

// One file on its way from the folder to the archive: read by the writing thread, compressed by
// a worker, written by the writing thread.
struct Job {
  Job() = default;
  ~Job() { Clear(); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void Clear() {
    Free(contents);
    Free(packed);
    contents = nullptr;
    packed = nullptr;
    size = 0;
    packedSize = 0;
    done = false;
  }

  uint8_t* contents = nullptr;  // the file, until it is compressed
  uint32_t size = 0;
  uint8_t* packed = nullptr;  // the frame's payload, or null when the frame stores the contents
  uint32_t packedSize = 0;
  const uint8_t* tag = nullptr;  // the frame's tag, with packed
  bool done = false;  // guarded by the pool's lock while a worker has the job
};

// The frame of a file (see FrameCompressor), stored as it is when there is none.
void Compress(Job& job, FrameCompressor& compressor) {
  if (!compressor.Pack(job.contents, job.size, &job.packed, &job.packedSize, &job.tag)) return;
  Free(job.contents);
  job.contents = nullptr;
}

// Worker threads that compress the jobs handed to them, in any order.
class Pool {
 public:
  Pool(unsigned threads, bool best, bool lzma) : m_best(best), m_lzma(lzma) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        m_threads.emplace_back([this] { Work(); });
      } catch (const std::exception&) {
        break;  // fewer threads, or none: the writing thread compresses
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  unsigned Count() const { return static_cast<unsigned>(m_threads.size()); }

  void Submit(Job* job) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_queue.push_back(job);
    }
    m_work.notify_one();
  }

  // What the jobs in hand are doing: how many are still to be compressed, the bytes the finished
  // ones hold, whether the first is finished; and the count of jobs compressed so far.
  struct Census {
    std::size_t busy = 0;
    uint64_t finishedBytes = 0;
    bool firstDone = false;
    uint64_t completed = 0;
  };
  Census Look(const std::deque<Job>& hand) {
    std::lock_guard<std::mutex> hold(m_lock);
    Census census;
    for (const Job& job : hand) {
      if (!job.done) {
        ++census.busy;
      } else {
        census.finishedBytes += job.packed != nullptr ? job.packedSize : job.size;
      }
    }
    census.firstDone = !hand.empty() && hand.front().done;
    census.completed = m_completed;
    return census;
  }

  // Waits until a job is compressed after the census that counted `completed`; false when the
  // process is told to stop first.
  bool WaitAfter(uint64_t completed) {
    std::unique_lock<std::mutex> hold(m_lock);
    while (m_completed == completed) {
      if (Interrupted()) return false;
      m_done.wait_for(hold, std::chrono::milliseconds(100));
    }
    return true;
  }

 private:
  void Work() {
    try {
      FrameCompressor compressor(m_best, m_lzma);
      for (;;) {
        Job* job = nullptr;
        {
          std::unique_lock<std::mutex> hold(m_lock);
          m_work.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
          if (m_stopping) return;
          job = m_queue.front();
          m_queue.pop_front();
        }
        Compress(*job, compressor);
        {
          std::lock_guard<std::mutex> hold(m_lock);
          job->done = true;
          ++m_completed;
        }
        m_done.notify_all();
      }
    } catch (...) {
      // Nothing may leave a thread; the lock's own failures are all that could.
    }
  }

  const bool m_best;
  const bool m_lzma;
  std::mutex m_lock;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<Job*> m_queue;
  bool m_stopping = false;
  uint64_t m_completed = 0;
  std::vector<std::thread> m_threads;
};

// The new archive's file.
class Output {
 public:
  ~Output() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  }
  bool Create(const std::string& path) {
    m_file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
  }
  bool Write(const void* bytes, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
      DWORD written = 0;
      if (!WriteFile(m_file, p, count, &written, nullptr) || written == 0) return false;
      p += written;
      count -= written;
    }
    return true;
  }
  bool Rewind() { return SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) == 0; }
  bool Close() {
    bool closed = CloseHandle(m_file) != 0;
    m_file = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Reads a whole file into the job; the cause when it cannot.
const char* ReadWhole(const std::string& path, Job& job) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot be read";
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  const char* cause = nullptr;
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    cause = "cannot be read";
  } else if (high != 0) {
    cause = "is 4 GiB or larger, more than an entry can hold";
  } else {
    job.size = size;
    job.contents = static_cast<uint8_t*>(Allocate(size == 0 ? 1 : size));
    if (job.contents == nullptr) cause = "out of memory";
  }
  for (uint32_t done = 0; cause == nullptr && done < job.size;) {
    DWORD got = 0;
    if (!ReadFile(file, job.contents + done, job.size - done, &got, nullptr) || got == 0) {
      cause = "cannot be read whole";
    }
    done += got;
  }
  CloseHandle(file);
  return cause;
}

bool Fail(PackFailure* failure, const std::string& path, const char* cause) {
  failure->path = path;
  failure->cause = cause;
  return false;
}

bool Write(const std::string& archivePath, const std::string& folder, const std::vector<SourceFile>& files,
           const PackSettings& settings, ORV2::EngineProgress* progress, PackFailure* failure) {
  // Header and table, with every frame's place still to be filled in. Names are known now, so
  // the table's size is too, and the frames go straight to their places behind it.
  uint64_t tableSize = ORV2::ArchiveTableHeadSize;
  for (const SourceFile& file : files) {
    if (file.name.size() > ORV2::MaxRecordName) return Fail(failure, folder + file.name, "name too long for an entry");
    tableSize += ORV2::RecordSize(static_cast<uint32_t>(file.name.size()));
  }
  if (ORV2::ArchiveHeaderSize + tableSize > ORV2::MaxArchivePosition) {
    return Fail(failure, "", "too many entries for an archive");
  }
  std::vector<uint8_t> head(static_cast<std::size_t>(ORV2::ArchiveHeaderSize + tableSize));
  ORV2::EncodeArchiveHeader(head.data(), settings.version, settings.revision);
  ORV2::EncodeTableHead(head.data() + ORV2::ArchiveHeaderSize, static_cast<uint32_t>(tableSize),
                        static_cast<uint32_t>(files.size()));
  // Where each record keeps its frame's place, filled in as the frames are written.
  std::vector<std::size_t> places;
  places.reserve(files.size());
  std::size_t at = ORV2::ArchiveHeaderSize + ORV2::ArchiveTableHeadSize;
  for (const SourceFile& file : files) {
    uint32_t nameLength = static_cast<uint32_t>(file.name.size());
    ORV2::EncodeRecord(head.data() + at, file.name.data(), nameLength, 0, 0);
    places.push_back(at + ORV2::RecordPlaceAt(nameLength));
    at += ORV2::RecordSize(nameLength);
  }

  Output output;
  if (!output.Create(archivePath)) return Fail(failure, "", "cannot be created");
  if (!output.Write(head.data(), static_cast<uint32_t>(head.size()))) return Fail(failure, "", "cannot be written");
  uint64_t position = head.size();

  // The jobs in hand, in listing order from the next to be written. They outlive the pool, whose
  // threads may still hold some of them when a failure ends the writing.
  std::deque<Job> hand;
  std::size_t threads = settings.threads == 0 ? 1 : settings.threads;
  if (threads > files.size()) threads = files.size();
  Pool pool(threads > 1 ? static_cast<unsigned>(threads) : 0, settings.best, settings.lzma);
  FrameCompressor ownCompressor(settings.best, settings.lzma);  // for the writing thread when it compresses

  std::size_t read = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Frames are written in listing order. Meanwhile every worker takes the next file as soon as
    // it is free, and finished frames wait for their turn, up to kFinishedBudget bytes: one large
    // file then no longer holds the other workers idle behind it.
    for (;;) {
      Pool::Census census = pool.Look(hand);
      bool mayRead = pool.Count() == 0 ? hand.empty()
                                       : census.busy < pool.Count() && census.finishedBytes <= kFinishedBudget;
      if (read < files.size() && mayRead) {
        if (Interrupted()) return Fail(failure, "", "interrupted");
        hand.emplace_back();
        Job& job = hand.back();
        if (const char* cause = ReadWhole(folder + files[read].name, job)) {
          return Fail(failure, folder + files[read].name, cause);
        }
        ++read;
        if (pool.Count() == 0) {
          Compress(job, ownCompressor);
          job.done = true;
        } else {
          pool.Submit(&job);
        }
        continue;
      }
      if (census.firstDone) break;
      if (!pool.WaitAfter(census.completed)) return Fail(failure, "", "interrupted");
    }
    Job& job = hand.front();
    const uint8_t* payload = job.packed != nullptr ? job.packed : job.contents;
    uint32_t payloadSize = job.packed != nullptr ? job.packedSize : job.size;
    uint64_t frameSize = uint64_t{ORV2::FrameHeaderSize} + payloadSize;
    if (position + frameSize > ORV2::MaxArchivePosition) return Fail(failure, "", "would pass 2 GiB, more than an archive can hold");
    uint8_t frame[ORV2::FrameHeaderSize];
    std::memcpy(frame, job.packed != nullptr ? job.tag : ORV2::FrameTagStored, 4);
    ORV2::StoreLE32(frame + 4, job.size);
    if (!output.Write(frame, sizeof frame) || (payloadSize > 0 && !output.Write(payload, payloadSize))) {
      return Fail(failure, "", "cannot be written");
    }
    ORV2::EncodeRecordPlace(head.data() + places[i], static_cast<uint32_t>(position), static_cast<uint32_t>(frameSize));
    position += frameSize;
    if (progress != nullptr) {
      progress->Advance(job.size);
      progress->EntryDone();
    }
    hand.pop_front();
  }
  if (!output.Rewind() || !output.Write(head.data(), static_cast<uint32_t>(head.size())) || !output.Close()) {
    return Fail(failure, "", "cannot be written");
  }
  return true;
}

}  // namespace

bool WritePack(const std::string& archivePath, const std::string& folder, const std::vector<SourceFile>& files,
               const PackSettings& settings, ORV2::EngineProgress* progress, PackFailure* failure) {
  try {
    return Write(archivePath, folder, files, settings, progress, failure);
  } catch (const std::exception&) {
    return Fail(failure, "", "out of memory");
  }
}

unsigned DefaultPackThreads() {
  unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

}  // namespace OrvPack
