/*
 * Plays a clip in a modal window that closes itself. PlayVideo loads the clip before showing the
 * form, activation starts playback, and either the player's notice or the timer ends it. Both act
 * only once the clip is loaded and the form is modal.
 */
#include "ui/main/video_form.h"

#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/std_controls.h"
#include "ui/interp/message_dialog.h"

TVideoForm::TVideoForm() {
    SetCaption("");
    SetBounds(0, 0, 279, 251);
    Panel2 = new TVideoPanel;
    Panel2->SetParent(this);
    Panel2->SetBounds(11, 10, 256, 192);
    BitBtn1 = new TButton;
    BitBtn1->SetParent(this);
    BitBtn1->SetBounds(102, 214, 75, 25);
    BitBtn1->SetCaption("Stop");
    BitBtn1->OnClick = [this](TControl*) { Close(); };
    MediaPlayer1.OnNotify = [this] {
        if (started_ && Modal()) Close();
    };
    OnActivate = [this](TControl*) { MediaPlayer1.Play(); };
    watch_.SetInterval(250);
    watch_.SetOnTimer([this] {
        if (!started_ || !Modal()) return;
        if (MediaPlayer1.Playing()) {
            seenPlaying_ = true;
            return;
        }
        // Ticks come every 250 ms and only those without playback count. Once playback has been
        // seen, the first idle tick closes the window. Before that, every fourth tick, about a
        // second, tries Play again, and tick 41, after some ten seconds, gives up.
        ++idleTicks_;
        if (seenPlaying_ || idleTicks_ > 40)
            Close();
        else if (idleTicks_ % 4 == 0)
            MediaPlayer1.Play();
    });
    watch_.SetEnabled(true);
    OnClose = [this](TControl*, TCloseAction&) { MediaPlayer1.Stop(); };
}

bool TVideoForm::Load(const std::string& fileName) {
    MediaPlayer1.FileName = fileName;
    if (!MediaPlayer1.Open()) return false;
    MediaPlayer1.SetDisplay(Panel2);
    MediaPlayer1.SetDisplayRect(0, 0, Panel2->Width() - 4, Panel2->Height() - 4);
    started_ = true;
    return true;
}

bool PlayVideo(const std::string& fileName, const std::string& text1080, const std::string& text1099) {
    if (!FileExists(fileName)) {
        if (fileName.find("VirAdaza.avi") == std::string::npos)
            ShowInformation(text1080 + " " + text1099, ApplicationTitle());
        return false;
    }
    TVideoForm form;
    if (!form.Load(fileName)) return false;
    form.ShowModal();
    return true;
}
