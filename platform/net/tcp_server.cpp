/*
 * Accepts TCP connections on one thread and serves them on others, which can be kept for later
 * connections. AcceptLoop polls the listening socket and a pipe; Hand passes an accepted socket to
 * a connection thread through pending_, from where Run takes it as socket_ and calls
 * ClientExecute. The listener's one mutex guards the thread list and the state of the connection
 * threads, and it is released while a connection is served. Close keeps a fixed order: it ends the
 * accept thread, then terminates the connection threads, waits for them and joins them.
 */
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/net/dispatcher.h"
#include "platform/os/system.h"

// On Linux a nice value belongs to a single thread, so passing the thread id changes only the
// caller. The flag is set before the attempt, so a refused change is not tried again. Nice 0
// becomes 1; 19, the weakest value, stays.
void LowerCurrentThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    auto tid = id_t(syscall(SYS_gettid));
    // getpriority can return -1 as a valid nice value, so only errno, cleared beforehand, tells a
    // failure.
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < 19) setpriority(PRIO_PROCESS, tid, current + 1);
}

void ShortenCurrentThreadTurns() {
    // The kernel's scheduling attributes (first version, 48 bytes); the C
    // library has no wrapper for them.
    struct {
        uint32_t Size = 48;
        uint32_t Policy = SCHED_OTHER;
        uint64_t Flags = 0;
        int32_t Nice = 0;
        uint32_t Priority = 0;
        uint64_t Runtime = 0;  // for the normal policy: the length of a turn, in ns
        uint64_t Deadline = 0;
        uint64_t Period = 0;
    } attributes;
    // The kernel reads this structure by its byte layout, so padding or a changed field must stop
    // the build.
    static_assert(sizeof attributes == 48);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    if (errno != 0) return;
    attributes.Nice = nice;  // kept: the call sets the priority too
    attributes.Runtime = uint64_t(ShortTurnMicros) * 1000;
    syscall(SYS_sched_setattr, 0, &attributes, 0);
}

// --- connection threads ---

TServerClientThread::TServerClientThread(TTcpServer& server) : server_(server) {}

TServerClientThread::~TServerClientThread() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TServerClientThread::Terminated() const {
    std::lock_guard<std::mutex> guard(server_.mutex_);
    return terminated_;
}

void TServerClientThread::ClientExecute() {
    if (server_.OnAccept) server_.OnAccept(*this);
}

void TServerClientThread::Start() {
    thread_ = std::thread([this] { Run(); });
}

// The caller holds the server's lock. Run tests pending_ before it sleeps, so a socket assigned
// ahead of Start is not missed.
bool TServerClientThread::Assign(std::unique_ptr<TClientSocket> socket) {
    if (finished_ || terminated_) return false;
    pending_ = std::move(socket);
    idle_ = false;
    wake_.notify_all();
    return true;
}

void TServerClientThread::Run() {
    threadId_ = CurrentThreadId();
    std::unique_lock<std::mutex> lock(server_.mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ != nullptr || terminated_; });
        // Termination wins over a waiting connection: a socket still in pending_ is then dropped
        // below without being served.
        if (!pending_ || terminated_) break;
        socket_ = std::move(pending_);
        lock.unlock();
        // An exception leaving the thread function would end the process; caught here, it ends
        // only this connection.
        try {
            ClientExecute();
        } catch (...) {}
        lock.lock();
        // Taken out of socket_ under the lock, because Close calls Disconnect through socket_
        // under the same lock and must not reach a socket being destroyed. The destruction itself
        // runs unlocked, so it does not hold up the listener.
        std::unique_ptr<TClientSocket> done = std::move(socket_);
        lock.unlock();
        done.reset();
        lock.lock();
        if (!server_.ReturnToCache(*this)) break;
        // The lock is held from here until the wait above releases it, so Hand cannot see an idle
        // thread that is not yet ready to be woken.
        idle_ = true;
    }
    std::unique_ptr<TClientSocket> unused = std::move(pending_);
    idle_ = false;
    finished_ = true;
    server_.changed_.notify_all();
    lock.unlock();
    // Close may be waiting in WaitUntil for finished_, so the dispatcher is woken to test it
    // again. This follows the unlock because that test takes the same lock.
    MainDispatcher().Wake();
}

// --- the listener ---

TTcpServer::TTcpServer() = default;

TTcpServer::~TTcpServer() {
    try {
        Close();
    } catch (...) {}
}

bool TTcpServer::Active() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return active_;
}

void TTcpServer::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

int TTcpServer::ActiveConnectionCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    // A socket that was handed over but not yet taken up by Run counts as a connection too.
    for (const auto& t : threads_)
        if (t->socket_ || t->pending_) ++n;
    return n;
}

int TTcpServer::IdleThreadCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (const auto& t : threads_)
        if (t->idle_) ++n;
    return n;
}

namespace {

// A numeric address is parsed without a lookup; for other text the first IPv4 result of the
// resolver is used.
bool ResolveIPv4(const std::string& host, in_addr& address) {
    if (host.empty()) {
        address.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

void TTcpServer::Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (active_) return;
    if (LocalPort < 0 || LocalPort > 65535)
        throw ETcpServerError("Invalid port " + std::to_string(LocalPort));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(LocalPort));
    if (!ResolveIPv4(LocalHost, address.sin_addr)) throw ETcpServerError("Unknown address " + LocalHost);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ETcpServerError(std::string("Socket error: ") + std::to_string(errno));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 128) != 0) {
        int error = errno;
        close(fd);
        throw ETcpServerError("Socket error: " + std::to_string(error) + " (" + std::strerror(error) + ")");
    }
    // Reads the address back, since with port 0 the kernel picks the port during bind.
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        close(fd);
        throw ETcpServerError("Socket error: " + std::to_string(errno));
    }
    // The state changes only after the socket calls have succeeded, so a failure above leaves the
    // listener inactive and Open can be called again.
    boundPort_ = ntohs(address.sin_port);
    listenFd_ = fd;
    active_ = true;
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TTcpServer::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int rc = poll(p, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        // The pipe is tested before the listening socket, so a stop goes ahead of connections that
        // are still queued.
        if (rc < 0 || (p[1].revents & POLLIN)) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                SleepMilliseconds(10);  // out of resources: do not spin
            continue;
        }
        auto socket = std::make_unique<TClientSocket>(fd);
        try {
            Hand(std::move(socket));
        } catch (...) {}  // a thread that cannot be made drops its connection
    }
}

// Runs on the accept thread. A socket that finds no taker is destroyed with its unique_ptr on
// return.
void TTcpServer::Hand(std::unique_ptr<TClientSocket> socket) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        ReapFinished(lock);
        for (auto& t : threads_)
            if (t->idle_ && t->Assign(std::move(socket))) return;
    }
    // Called without the lock, so OnGetThread may use methods of the listener that take it. That
    // is why stopping_ is tested again afterwards.
    std::unique_ptr<TServerClientThread> thread =
        OnGetThread ? OnGetThread(*this) : std::make_unique<TServerClientThread>(*this);
    if (!thread) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    TServerClientThread* t = thread.get();
    threads_.push_back(std::move(thread));
    t->Assign(std::move(socket));
    t->Start();
}

// Moves the ended threads out of the list first, then joins and frees them unlocked. The list and
// stopping_ can change meanwhile, so a caller must not keep iterators across this call.
void TTcpServer::ReapFinished(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<TServerClientThread>> ended;
    for (auto it = threads_.begin(); it != threads_.end();) {
        if ((*it)->finished_) {
            ended.push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    lock.unlock();
    JoinAll(ended);
    lock.lock();
}

void TTcpServer::JoinAll(std::vector<std::unique_ptr<TServerClientThread>>& threads) {
    // Joined before they are freed: a subclass's members must outlive its thread.
    for (auto& t : threads)
        if (t->thread_.joinable()) t->thread_.join();
    threads.clear();
}

// The calling thread is not marked idle yet and does not count itself. With a cache size of 10,
// nine idle threads let it stay as the tenth, ten make it end, and a size of 0 keeps none.
bool TTcpServer::ReturnToCache(TServerClientThread& thread) {
    if (stopping_ || thread.terminated_) return false;
    int idle = 0;
    for (const auto& t : threads_)
        if (t->idle_) ++idle;
    return idle < ThreadCacheSize;
}

void TTcpServer::Close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!active_ || stopping_) return;
        stopping_ = true;
    }
    char byte = 1;
    if (write(wakePipe_[1], &byte, 1) < 0) {}
    // The descriptors are closed only after this join, because AcceptLoop still polls them until
    // then. With the accept thread gone, no new connection thread can join the list below.
    if (acceptThread_.joinable()) acceptThread_.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& t : threads_) {
            t->terminated_ = true;
            if (t->socket_) t->socket_->Disconnect();
            t->wake_.notify_all();
        }
    }
    auto allEnded = [this] {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& t : threads_)
            if (!t->finished_) return false;
        return true;
    };
    // Waits without limit, in rounds of a minute. A connection thread must not call Close itself,
    // as it would wait for its own end.
    while (!MainDispatcher().WaitUntil(allEnded, 60000)) {}
    std::vector<std::unique_ptr<TServerClientThread>> ended;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ended.swap(threads_);
    }
    JoinAll(ended);
    std::lock_guard<std::mutex> guard(mutex_);
    active_ = false;
    stopping_ = false;
}
