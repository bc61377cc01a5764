// The HTTP client on libcurl.
//
// Each request runs on a worker thread of its own that drives one easy handle
// through a private multi handle. The answer's body crosses to the caller
// through a small bounded buffer: when it is full the write callback waits, so
// a download of any size keeps memory flat and follows the reader's pace.
//
// Connections are reused through a process-wide pool of idle handle pairs
// rather than a shared connection cache: libcurl's shared connection cache is
// not safe across threads, while a handle used by one thread at a time is. DNS
// answers and TLS sessions are shared by all handles through one share object.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kp::http {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBufferCap = 256 * 1024;  // between curl and read()
constexpr std::size_t kPoolCap = 8;              // idle handle pairs kept for reuse
constexpr auto kTick = 50ms;                     // how often waits look at the context
constexpr auto kAbandonWait = 2s;                // joining a worker after an early close

// ---- process-wide curl state ----

std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

// Never freed: workers may still finish after static destructors have run.
CURLSH* share() {
    static CURLSH* sh = [] {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return static_cast<CURLSH*>(nullptr);
        CURLSH* s = curl_share_init();
        if (!s) return s;
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return sh;
}

// A multi handle with its one easy handle. The multi handle owns the
// connection cache, so the pair travels together through the pool.
struct Conn {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string origin;
};

void destroy(Conn& c) {
    if (c.easy) curl_easy_cleanup(c.easy);
    if (c.multi) curl_multi_cleanup(c.multi);
    c.easy = nullptr;
    c.multi = nullptr;
}

class Pool {
public:
    // A pair that last talked to `origin` when there is one, else any pair, else a new one.
    Conn take(const std::string& origin) {
        {
            std::lock_guard lk(mu_);
            auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Conn& c) { return c.origin == origin; });
            if (it == idle_.rend() && !idle_.empty()) it = idle_.rbegin();
            if (it != idle_.rend()) {
                Conn c = *it;
                idle_.erase(std::next(it).base());
                curl_easy_reset(c.easy);
                return c;
            }
        }
        Conn c;
        c.multi = curl_multi_init();
        c.easy = curl_easy_init();
        if (!c.multi || !c.easy) destroy(c);
        return c;
    }

    void give(Conn c) {
        Conn drop;
        {
            std::lock_guard lk(mu_);
            idle_.push_back(c);
            if (idle_.size() <= kPoolCap) return;
            drop = idle_.front();
            idle_.erase(idle_.begin());
        }
        destroy(drop);
    }

private:
    std::mutex mu_;
    std::vector<Conn> idle_;  // oldest first
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed, like the share object
    return *p;
}

std::string originOf(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    auto end = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, end));
}

bool loopbackOrigin(std::string_view origin) {
    auto at = origin.find("://");
    std::string_view host = at == std::string_view::npos ? origin : origin.substr(at + 3);
    if (auto u = host.rfind('@'); u != std::string_view::npos) host.remove_prefix(u + 1);
    if (host.starts_with("[::1]")) return true;
    host = host.substr(0, host.find(':'));
    return host == "localhost" || host == "127.0.0.1";
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

bool hasCrLf(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// ---- one exchange, shared by the caller and its worker ----

struct Transfer {
    explicit Transfer(Context c) : ctx(std::move(c)) {}

    Context ctx;

    std::mutex mu;
    std::condition_variable cv;
    // Answer, under mu.
    bool headersDone = false;
    int status = 0;
    Headers headers;
    std::vector<char> ring = std::vector<char>(kBufferCap);
    std::size_t head = 0, size = 0;
    bool finished = false;
    std::optional<Error> error;
    bool workerDone = false;
    CURLM* multi = nullptr;  // for waking the worker; cleared before it goes away

    // Set by the caller when nobody will read further, or its context ended.
    std::atomic<bool> stop{false};

    // Request body: touched by the worker only while holding readerMu and not detached.
    std::mutex readerMu;
    Reader* reader = nullptr;
    bool readerDetached = false;
    std::int64_t remaining = 0;

    // Worker-only.
    int pendingStatus = 0;
    Headers pending;
    std::optional<Error> readerError;
    std::optional<Error> stopError;
    Clock::time_point lastCheck{};
    char errbuf[CURL_ERROR_SIZE] = {};

    void wake() {
        cv.notify_all();
        if (multi) curl_multi_wakeup(multi);
    }

    // From the caller's side: abandon the exchange.
    void halt() {
        stop.store(true);
        std::lock_guard lk(mu);
        wake();
    }

    // No further use of the caller's body reader.
    void detachReader() {
        std::lock_guard lk(readerMu);
        readerDetached = true;
    }

    // Worker side: should the transfer end now? Looks at the context at most
    // every few milliseconds (its probe may cost a system call).
    bool shouldStop() {
        if (stopError) return true;
        if (stop.load()) return true;
        auto now = Clock::now();
        if (now - lastCheck < 20ms) return false;
        lastCheck = now;
        if (auto e = ctx.err()) {
            stopError = std::move(*e);
            return true;
        }
        return false;
    }
};

size_t onHeader(char* data, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new block begins (after any 1xx interim answer).
        t->pending.clear();
        t->pendingStatus = 0;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            int code = 0;
            for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            t->pendingStatus = code;
        }
        return len;
    }
    if (line.empty()) {
        if (t->pendingStatus >= 100 && t->pendingStatus < 200) {
            t->pending.clear();
            return len;
        }
        {
            std::lock_guard lk(t->mu);
            if (t->headersDone) return len;  // end of trailers
        }
        {
            // The answer has begun: a body the server did not wait for is not sent any further.
            std::lock_guard lk(t->readerMu);
            if (t->remaining > 0) t->readerDetached = true;
        }
        std::lock_guard lk(t->mu);
        t->status = t->pendingStatus;
        t->headers = std::move(t->pending);
        t->headersDone = true;
        t->cv.notify_all();
        return len;
    }
    {
        std::lock_guard lk(t->mu);
        if (t->headersDone) return len;  // trailers are not reported
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->pending.empty()) {
        auto& v = t->pending.back().value;
        auto more = trim(line);
        if (!more.empty()) {
            if (!v.empty()) v += ' ';
            v += more;
        }
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    t->pending.push_back(Header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    return len;
}

size_t onWrite(char* data, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n, done = 0;
    std::unique_lock lk(t->mu);
    while (done < len) {
        if (t->stop.load()) return 0;
        size_t room = t->ring.size() - t->size;
        if (room == 0) {
            t->cv.wait_for(lk, kTick);
            lk.unlock();
            bool end = t->shouldStop();
            lk.lock();
            if (end) return 0;
            continue;
        }
        size_t take = std::min(room, len - done);
        size_t tail = (t->head + t->size) % t->ring.size();
        size_t first = std::min(take, t->ring.size() - tail);
        std::memcpy(t->ring.data() + tail, data + done, first);
        std::memcpy(t->ring.data(), data + done + first, take - first);
        t->size += take;
        done += take;
        t->cv.notify_all();
    }
    return len;
}

size_t onRead(char* buf, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    std::lock_guard lk(t->readerMu);
    if (t->remaining <= 0) return 0;
    if (t->readerDetached || !t->reader) return CURL_READFUNC_ABORT;
    size_t want = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size * n), t->remaining));
    auto got = t->reader->read(std::span<char>(buf, want));
    if (!got) {
        t->readerError = got.error();
        return CURL_READFUNC_ABORT;
    }
    if (*got == 0) {
        t->readerError = Error{"The request body ended before its stated length."};
        return CURL_READFUNC_ABORT;
    }
    t->remaining -= static_cast<std::int64_t>(*got);
    return *got;
}

int onProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(ud)->shouldStop() ? 1 : 0;
}

// Everything the worker owns for the length of one transfer.
struct Job {
    std::shared_ptr<Transfer> t;
    Conn conn;
    std::string url;
    std::string method;
    curl_slist* headers = nullptr;
    bool hasBody = false;
    std::int64_t bodyLength = 0;

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    Job(Job&& o) noexcept
        : t(std::move(o.t)), conn(std::exchange(o.conn, {})), url(std::move(o.url)), method(std::move(o.method)),
          headers(std::exchange(o.headers, nullptr)), hasBody(o.hasBody), bodyLength(o.bodyLength) {}
    ~Job() {
        if (headers) curl_slist_free_all(headers);
        destroy(conn);
    }
};

Status configure(Job& j) {
    CURL* e = j.conn.easy;
    Transfer* t = j.t.get();
    auto set = [&](CURLoption opt, auto value) { return curl_easy_setopt(e, opt, value) == CURLE_OK; };
    bool good = set(CURLOPT_URL, j.url.c_str()) && set(CURLOPT_SHARE, share()) && set(CURLOPT_NOSIGNAL, 1L) &&
                set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
                set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
                set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(CURLOPT_TCP_KEEPALIVE, 1L) &&
                set(CURLOPT_TCP_KEEPIDLE, 60L) && set(CURLOPT_TCP_KEEPINTVL, 30L) &&
                set(CURLOPT_BUFFERSIZE, 64L * 1024) && set(CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024) &&
                set(CURLOPT_USERAGENT, "kitepost") && set(CURLOPT_ERRORBUFFER, t->errbuf) &&
                set(CURLOPT_HEADERFUNCTION, onHeader) && set(CURLOPT_HEADERDATA, t) &&
                set(CURLOPT_WRITEFUNCTION, onWrite) && set(CURLOPT_WRITEDATA, t) &&
                set(CURLOPT_XFERINFOFUNCTION, onProgress) && set(CURLOPT_XFERINFODATA, t) &&
                set(CURLOPT_NOPROGRESS, 0L);
    // Loopback never goes through a proxy from the environment.
    if (good && loopbackOrigin(j.conn.origin)) good = set(CURLOPT_PROXY, "");

    const std::string& m = j.method;
    if (good) {
        if (m == "HEAD") {
            good = set(CURLOPT_NOBODY, 1L);
        } else if (m == "POST") {
            // Content-Length from the stated length; the body through the read callback.
            good = set(CURLOPT_POST, 1L) && set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(j.bodyLength));
            if (good && j.hasBody)
                good = set(CURLOPT_READFUNCTION, onRead) && set(CURLOPT_READDATA, t);
            else if (good)
                good = set(CURLOPT_POSTFIELDS, "");
        } else if (j.hasBody) {
            good = set(CURLOPT_UPLOAD, 1L) && set(CURLOPT_INFILESIZE_LARGE, curl_off_t(j.bodyLength)) &&
                   set(CURLOPT_READFUNCTION, onRead) && set(CURLOPT_READDATA, t);
            if (good && m != "PUT") good = set(CURLOPT_CUSTOMREQUEST, m.c_str());
        } else if (m != "GET") {
            good = set(CURLOPT_CUSTOMREQUEST, m.c_str());
        }
    }
    if (good && j.headers) good = set(CURLOPT_HTTPHEADER, j.headers);
    if (!good) return fail("HTTP request setup failed.");
    return ok();
}

std::string transportText(CURLcode code, const char* errbuf) {
    std::string text = curl_easy_strerror(code);
    if (errbuf && *errbuf) {
        std::string_view detail = trim(errbuf);
        if (!detail.empty() && detail != text) {
            text += ": ";
            text += detail;
        }
    }
    return text;
}

void work(Job j) {
    Transfer* t = j.t.get();
    CURLcode result = CURLE_OK;
    bool done = false;
    std::optional<Error> multiError;

    if (curl_multi_add_handle(j.conn.multi, j.conn.easy) != CURLM_OK) {
        multiError = Error{"HTTP request setup failed."};
    } else {
        {
            std::lock_guard lk(t->mu);
            t->multi = j.conn.multi;
        }
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(j.conn.multi, &running);
            if (mc != CURLM_OK) {
                multiError = Error{curl_multi_strerror(mc)};
                break;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(j.conn.multi, &queued))
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            if (done || running == 0) break;
            if (t->shouldStop()) break;
            curl_multi_poll(j.conn.multi, nullptr, 0, static_cast<int>(kTick.count()), nullptr);
        }
        {
            std::lock_guard lk(t->mu);
            t->multi = nullptr;
        }
        curl_multi_remove_handle(j.conn.multi, j.conn.easy);
    }

    // Which reason ended it, most telling first: the context, the body
    // source, the caller leaving, then the transport.
    std::optional<Error> err;
    if (t->stopError)
        err = t->stopError;
    else if (!done || result != CURLE_OK || multiError) {
        if (auto e = t->ctx.err())
            err = std::move(*e);
        else if (t->readerError)
            err = t->readerError;
        else if (t->stop.load())
            err = Error{"The transfer was abandoned."};
        else if (multiError)
            err = multiError;
        else if (!done)
            err = Error{"The transfer ended without a result."};
        else
            err = Error{transportText(result, t->errbuf)};
    } else if (!t->headersDone) {
        err = Error{"The server sent no answer."};
    }

    bool reusable = !err && done && result == CURLE_OK;
    if (reusable) {
        curl_easy_setopt(j.conn.easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(j.conn.easy, CURLOPT_HTTPHEADER, nullptr);
        pool().give(std::exchange(j.conn, {}));
    }
    {
        std::lock_guard lk(t->mu);
        t->finished = true;
        t->error = std::move(err);
        t->cv.notify_all();
    }
    destroy(j.conn);
    if (j.headers) {
        curl_slist_free_all(j.headers);
        j.headers = nullptr;
    }
    std::lock_guard lk(t->mu);
    t->workerDone = true;
    t->cv.notify_all();
}

// The caller's hold on a running worker. Letting go stops the transfer and
// joins the worker, or detaches it when it does not end in time (it owns
// everything it still touches).
class Worker {
public:
    Worker(std::shared_ptr<Transfer> t, std::thread th) : t_(std::move(t)), th_(std::move(th)) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (!th_.joinable()) return;
        t_->halt();
        bool ended;
        {
            std::unique_lock lk(t_->mu);
            ended = t_->cv.wait_for(lk, kAbandonWait, [&] { return t_->workerDone; });
        }
        if (ended)
            th_.join();
        else
            th_.detach();
    }
    Transfer& transfer() { return *t_; }

private:
    std::shared_ptr<Transfer> t_;
    std::thread th_;
};

class CurlBody final : public Body {
public:
    explicit CurlBody(std::unique_ptr<Worker> w) : w_(std::move(w)) {}

    Result<std::size_t> read(std::span<char> buf) override {
        Transfer& t = w_->transfer();
        if (auto e = t.ctx.err()) return ended(std::move(*e));
        if (buf.empty()) return 0;
        std::unique_lock lk(t.mu);
        for (;;) {
            if (t.size > 0) {
                size_t take = std::min(buf.size(), t.size);
                size_t first = std::min(take, t.ring.size() - t.head);
                std::memcpy(buf.data(), t.ring.data() + t.head, first);
                std::memcpy(buf.data() + first, t.ring.data(), take - first);
                t.head = (t.head + take) % t.ring.size();
                t.size -= take;
                t.cv.notify_all();  // the write callback may be waiting for room
                return take;
            }
            if (t.finished) {
                if (t.error) return fail(*t.error);
                return 0;
            }
            t.cv.wait_for(lk, kTick);
            if (t.size > 0 || t.finished) continue;
            lk.unlock();
            if (auto e = t.ctx.err()) return ended(std::move(*e));
            lk.lock();
        }
    }

private:
    Result<std::size_t> ended(Error e) {
        w_->transfer().halt();
        return fail(std::move(e));
    }

    std::unique_ptr<Worker> w_;
};

}  // namespace

Result<Response> send(Request req) {
    if (!share()) return fail("The HTTP library could not be initialised.");
    if (req.bodyLength < 0 || (!req.body && req.bodyLength != 0))
        return fail("The request body does not match its stated length.");
    if (hasCrLf(req.method) || req.method.empty() || hasCrLf(req.url))
        return fail("The request line is malformed.");

    Context ctx = req.timeout ? req.ctx.withTimeout(*req.timeout) : req.ctx;
    if (auto e = ctx.err()) return fail(std::move(*e));

    auto t = std::make_shared<Transfer>(ctx);
    Job job;
    job.t = t;
    job.url = std::move(req.url);
    job.method = std::move(req.method);
    job.bodyLength = req.bodyLength;
    job.hasBody = req.body != nullptr || job.method == "PUT" || job.method == "PATCH";
    t->reader = req.body;
    t->remaining = req.bodyLength;

    bool hasType = false;
    // Exactly the caller's headers: no "Expect: 100-continue", no form type on POST.
    std::vector<std::string> lines;
    for (const auto& h : req.headers) {
        if (h.name.empty() || hasCrLf(h.name) || hasCrLf(h.value) || h.name.find(':') != std::string::npos)
            return fail("A request header is malformed.");
        if (sameName(h.name, "Content-Type")) hasType = true;
        lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    lines.push_back("Expect:");
    if (job.method == "POST" && !hasType) lines.push_back("Content-Type:");
    for (const auto& l : lines) {
        curl_slist* next = curl_slist_append(job.headers, l.c_str());
        if (!next) return fail("HTTP request setup failed.");
        job.headers = next;
    }

    job.conn = pool().take(originOf(job.url));
    if (!job.conn.easy) return fail("HTTP request setup failed.");
    job.conn.origin = originOf(job.url);
    if (auto s = configure(job); !s) return fail(s.error());

    std::unique_ptr<Worker> worker;
    try {
        worker = std::make_unique<Worker>(t, std::thread(work, std::move(job)));
    } catch (const std::exception&) {
        return fail("The HTTP request could not be started.");
    }

    std::unique_lock lk(t->mu);
    while (!t->headersDone && !t->finished) {
        t->cv.wait_for(lk, kTick);
        if (t->headersDone || t->finished) break;
        lk.unlock();
        if (auto e = ctx.err()) {
            t->detachReader();
            return fail(std::move(*e));  // the worker is stopped and joined by ~Worker
        }
        lk.lock();
    }
    if (!t->headersDone) {
        Error e = t->error.value_or(Error{"The server sent no answer."});
        lk.unlock();
        t->detachReader();
        return fail(std::move(e));
    }
    Response resp;
    resp.status = t->status;
    resp.headers = t->headers;
    lk.unlock();
    resp.body = std::make_unique<CurlBody>(std::move(worker));
    return resp;
}

}  // namespace kp::http
