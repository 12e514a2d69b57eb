#pragma once
// TVideoForm: plays one clip in its panel Panel2 and closes at its end or on
// "Stop". PlayVideo shows it modally for a clip that exists and opens; a
// clip that cannot be played (no media support on the system) is passed
// over silently; a missing clip other than the start clip is reported.

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/media_player.h"
#include "platform/gui/timer.h"

class TButton;

class TVideoForm : public TDialogForm {
public:
    TVideoForm();
    TVideoPanel* Panel2;
    TButton* BitBtn1;
    TMediaPlayer MediaPlayer1;
    // Opens the clip into Panel2; false when it cannot be played.
    bool Load(const std::string& fileName);
    bool Started() const { return started_; }

private:
    bool started_ = false;
    // Closes the window once the clip has stopped, or when it never starts,
    // should the player's notice of the end not come.
    TTimer watch_;
    bool seenPlaying_ = false;
    int idleTicks_ = 0;
};

// The clip played modally (see above); text1080 and text1099 make the
// missing-clip message. Answers whether the clip was shown.
bool PlayVideo(const std::string& fileName, const std::string& text1080, const std::string& text1099);
