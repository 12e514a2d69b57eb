#pragma once

// A blocking TCP listener that serves every accepted connection on a thread
// of its own.
//
// An accept thread waits for connections. Each one goes to a connection
// thread: an idle one from the cache when there is one, else a new one from
// OnGetThread (a plain TServerClientThread without it). The thread runs
// ClientExecute (by default OnAccept) with the connection's socket; when
// that returns the socket is closed and the thread goes back to the cache,
// or ends when the cache already holds ThreadCacheSize idle threads.
//
// Stopping (SetActive(false), destruction) closes the listening socket, tells
// every connection thread to stop, disconnects their sockets and waits until
// they have ended. When the stopping thread owns the main dispatcher it pumps
// it meanwhile, so a connection thread that waits in Synchronize finishes.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/exceptions.h"
#include "platform/net/client_socket.h"

class TTcpServer;

class TServerClientThread {
public:
    explicit TServerClientThread(TTcpServer& server);
    virtual ~TServerClientThread();
    TServerClientThread(const TServerClientThread&) = delete;
    TServerClientThread& operator=(const TServerClientThread&) = delete;

    TTcpServer& Server() const { return server_; }
    // The socket of the connection being served (nullptr between connections).
    TClientSocket* ClientSocket() const { return socket_.get(); }
    bool Terminated() const;
    // The operating system's id of the thread (0 before it runs).
    uint32_t ThreadId() const { return threadId_; }

protected:
    // Serves one connection; by default the listener's OnAccept.
    virtual void ClientExecute();

private:
    friend class TTcpServer;
    void Start();
    void Run();
    // False when the thread has ended and takes no more connections.
    bool Assign(std::unique_ptr<TClientSocket> socket);

    TTcpServer& server_;
    std::thread thread_;
    uint32_t threadId_ = 0;
    // Guarded by the server's lock.
    std::unique_ptr<TClientSocket> socket_;
    std::unique_ptr<TClientSocket> pending_;
    bool terminated_ = false;
    bool finished_ = false;
    bool idle_ = false;
    std::condition_variable wake_;
};

// Lowers the calling thread's scheduling priority one step below normal
// (connection and background threads); once per thread.
void LowerCurrentThreadPriority();

// Asks the scheduler to run the calling thread in turns of ShortTurnMicros:
// a thread that sleeps until a request comes is then picked promptly when
// one does, also on a busy machine, instead of waiting for the running
// threads to use up their longer turns. Its share of the processor stays
// what its priority gives. Kernels without the setting (or that refuse it)
// leave the thread as it was.
constexpr uint32_t ShortTurnMicros = 200;
void ShortenCurrentThreadTurns();

class ETcpServerError : public Exception {
public:
    using Exception::Exception;
};

class TTcpServer {
public:
    TTcpServer();
    ~TTcpServer();
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    // Settings, read when the listener becomes active. An empty host listens
    // on every local address; port 0 takes a free port (BoundPort tells it).
    std::string LocalHost;
    int LocalPort = 0;
    int ThreadCacheSize = 10;
    std::function<std::unique_ptr<TServerClientThread>(TTcpServer&)> OnGetThread;
    std::function<void(TServerClientThread&)> OnAccept;

    // Raises ETcpServerError when the address cannot be bound.
    void SetActive(bool active);
    bool Active() const;
    int BoundPort() const { return boundPort_; }

    // Threads that serve a connection now, and idle cached threads.
    int ActiveConnectionCount() const;
    int IdleThreadCount() const;

private:
    friend class TServerClientThread;
    void Open();
    void Close();
    void AcceptLoop();
    void Hand(std::unique_ptr<TClientSocket> socket);
    // Under mutex_: joins and frees threads that have ended.
    void ReapFinished(std::unique_lock<std::mutex>& lock);
    static void JoinAll(std::vector<std::unique_ptr<TServerClientThread>>& threads);
    // A connection thread is done with its socket: back to the cache or end.
    bool ReturnToCache(TServerClientThread& thread);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TServerClientThread>> threads_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int boundPort_ = 0;
    bool active_ = false;
    bool stopping_ = false;
    std::thread acceptThread_;
};
