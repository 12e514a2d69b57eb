#pragma once
// A sound server of the test's own, so that the program has a real audio
// output to play to: PulseAudio with one null sink (the sounds play to it in
// real time and nobody hears them), its socket in a folder of the test, and
// a listener (pactl subscribe) that writes every event of the server to a
// file. The program finds the server through PULSE_SERVER, set before the
// program first asks for an audio device.

#include <sys/types.h>

#include <string>

class TSoundServer {
public:
    // Starts the server and the listener; Running() says whether both came up.
    explicit TSoundServer(const std::string& folder);
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    // False where PulseAudio is not installed.
    bool Installed() const { return installed_; }
    // False where it is not installed or did not start; Problem() tells why.
    bool Running() const { return running_; }
    std::string Problem() const;
    // The number of playback streams opened on the server up to now: every
    // event before a mark that this call sets is in, none after it.
    int StreamsOpened();

private:
    std::string folder_, socket_, events_;
    pid_t server_ = -1, listener_ = -1;
    int marks_ = 0;
    bool installed_ = false, running_ = false;
    std::string problem_;

    // Runs pactl; its output goes to `output`, else to the folder's log.
    bool Pactl(const std::string& arguments, const std::string& output = {}) const;
    // The index of the sink of that name ("" when none).
    std::string SinkIndex(const std::string& name) const;
    // The streams opened before the event line `mark`; -1 before it comes.
    int StreamsBefore(const std::string& mark) const;
};
