#pragma once
// TMediaPlayer: plays a video clip into a control of a window. Open loads
// the file and answers whether it can be played (false for a missing or
// unreadable clip and where the system has no media support); Play starts it
// and OnNotify runs when it has played to its end or stopped with an error.

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls.h"

// The panel a clip plays in.
class TVideoPanel : public TWinControl {
private:
    friend class TMediaPlayer;
};

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    std::string FileName;
    // Loads FileName, waiting at most a few seconds for the system to read it.
    bool Open();
    // The control that shows the picture, and the part of it used.
    void SetDisplay(TVideoPanel* display);
    void SetDisplayRect(int left, int top, int width, int height);
    void Play();
    void Stop();
    bool Playing() const;
    std::function<void()> OnNotify;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
