// The sounds, clips and pictures the build makes, as a user meets them in
// the real program: the interpretation's point sounds played to a sound
// server of the test's own, the Venus clip and the start clip decoded into
// the video window (every frame that reaches the window's video output is
// seen there), the product picture of the splash and the about box.
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "persons_scenario.h"
#include "platform/gui/application.h"
#include "sound_server.h"

namespace {

using Seconds = TUser::Seconds;

// The frames the program's video outputs received, as the outputs tell of
// them; made and ended on the program's thread. A video output is watched
// from the moment it is shown, before its clip starts.
class TFramesSeen : public QObject {
public:
    TFramesSeen() { qApp->installEventFilter(this); }
    ~TFramesSeen() override { qApp->removeEventFilter(this); }

    int Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // The end of the latest frame in the clip, in seconds.
    double LastEnd() const {
        std::lock_guard lock(mutex_);
        return double(lastEnd_) / 1e6;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* video = qobject_cast<QVideoWidget*>(object))
                // Frames arrive on the player's own thread.
                connect(
                    video->videoSink(), &QVideoSink::videoFrameChanged, this,
                    [this](const QVideoFrame& frame) {
                        if (!frame.isValid()) return;
                        std::lock_guard lock(mutex_);
                        ++count_;
                        lastEnd_ = std::max(lastEnd_, frame.endTime());
                    },
                    Qt::DirectConnection);
        return false;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    qint64 lastEnd_ = 0;
};

// Opens the interpretation window of the couple and shows its entry `entry`.
TWindow ShowEntry(TUser& user, const std::string& entry) {
    user.Menu({"View", "Interpretation Window"});
    TWindow interp = user.WaitWindow("Interpretation");
    if (!interp) return interp;
    user.WaitUntil([&] {
        for (QComboBox* list : interp->findChildren<QComboBox*>())
            if (list->findText(QString::fromStdString(entry)) >= 0) return true;
        return false;
    });
    user.ChooseComboEntry(interp, entry);
    EXPECT_TRUE(user.WaitUntil([&] {
        for (QComboBox* list : interp->findChildren<QComboBox*>())
            if (list->currentText().toStdString() == entry) return true;
        return false;
    })) << entry;
    return interp;
}

// The centres, in the window's coordinates, of its shown widgets that `is`
// picks, from left to right.
std::vector<QPoint> Centres(TUser& user, TWindow window, const std::function<bool(QWidget*)>& is) {
    std::vector<QPoint> centres;
    user.OnProgramThread([&] {
        if (!window) return;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && is(w)) centres.push_back(w->mapTo(window.data(), w->rect().center()));
    });
    std::sort(centres.begin(), centres.end(),
              [](QPoint a, QPoint b) { return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y()); });
    return centres;
}

// The strength icons shown on the left (the first point's) and on the right
// half of the window (the second point's).
std::pair<int, int> Icons(TUser& user, TWindow window) {
    std::pair<int, int> icons{0, 0};
    const int width = user.Geometry(window).at(2);
    for (QPoint c : Centres(user, window, [](QWidget* w) { return w->size() == QSize(32, 32); }))
        ++(c.x() < width / 2 ? icons.first : icons.second);
    return icons;
}

// The interpretation window's small square buttons (browsing and sounds).
std::vector<QPoint> SmallButtons(TUser& user, TWindow window) {
    return Centres(user, window, [](QWidget* w) { return w->size() == QSize(23, 23); });
}

// The main window's video button, known by its hint.
std::vector<QPoint> VideoButton(TUser& user, TWindow main) {
    return Centres(user, main, [](QWidget* w) { return w->toolTip() == "Play the video"; });
}

// The modal window on top, if any.
bool ModalShown(TUser& user) {
    bool shown = false;
    user.OnProgramThread([&] { shown = QApplication::activeModalWidget() != nullptr; });
    return shown;
}

// Clip lengths the build makes.
constexpr double PlanetClipSeconds = 3, StartClipSeconds = 2;

// A cross aspect of two points with sounds: Karen's Sun in tense aspect to
// the Mercury of Mele, born in Nuku'alofa on 14 March 2012 at 10:00, of
// strength 70 (two icons from 50 to 74), shows two icons of each point, and
// the first point's sound button plays the Sun's tense sound twice, one
// play after the other: the sound server sees two playback streams, both
// before the click has ended. An entry of the Sun in a house has no partner
// point, so neither icons nor sound buttons.
TEST_F(ProgramScenario, ACrossAspectsSoundButtonPlaysThePointsSoundOncePerIcon) {
    TSoundServer sound(HomeFolder() + "sound");
    if (!sound.Installed()) GTEST_SKIP() << "PulseAudio (Debian package pulseaudio) is not installed";
    ASSERT_TRUE(sound.Running()) << sound.Problem();
    const TPersonEntry mele{2, "Mele", "Tupou", "Tonga", "Nuku", "Nuku", "14", "3", "2012", "10", "0"};
    Run([&](TUser& user) {
        EnterPerson(user, Karen);
        EnterPerson(user, mele);
        TWindow interp = ShowEntry(user, "Karen: Sun in house 9");
        ASSERT_TRUE(interp);
        EXPECT_EQ(Icons(user, interp), std::make_pair(0, 0));
        const std::vector<QPoint> browsing = SmallButtons(user, interp);
        interp = ShowEntry(user, "Karen: Sun - partner's Mercury");
        EXPECT_EQ(Icons(user, interp), std::make_pair(2, 2));
        // Both points' sound buttons come beside the browsing buttons.
        std::vector<QPoint> sounds;
        for (QPoint b : SmallButtons(user, interp))
            if (std::find(browsing.begin(), browsing.end(), b) == browsing.end()) sounds.push_back(b);
        ASSERT_EQ(sounds.size(), 2u);
        int idle = 0;
        user.OnProgramThread([&] { idle = QThread::currentThread()->loopLevel(); });
        const int before = sound.StreamsOpened();
        user.ClickAt(interp, sounds[0].x(), sounds[0].y());  // the first point's, on the left
        // The sounds play while the click holds the program in a loop of its own.
        int level = 0;
        EXPECT_TRUE(user.WaitUntil([&] { return (level = QThread::currentThread()->loopLevel()) == idle; },
                                   Seconds(30)))
            << "the click still plays, loop level " << level;
        EXPECT_EQ(sound.StreamsOpened() - before, 2);
        user.Menu({"File", "Exit"});
    });
}

// Venus in Leo: the main window's video button shows, and its click plays
// the Venus clip in the video window, which closes itself at the clip's
// end; Venus in a house hides the button again.
TEST_F(ProgramScenario, VenusInASignPlaysItsClipToTheEnd) {
    Run([&](TUser& user) {
        TWindow main = user.ActiveWindow();
        EnterCouple(user);
        EXPECT_TRUE(VideoButton(user, main).empty());
        TWindow interp = ShowEntry(user, "Karen: Venus in Leo");
        ASSERT_TRUE(interp);
        const std::vector<QPoint> video = VideoButton(user, main);
        ASSERT_EQ(video.size(), 1u);
        std::unique_ptr<TFramesSeen> frames;
        user.OnProgramThread([&] { frames = std::make_unique<TFramesSeen>(); });
        user.ClickAt(main, video[0].x(), video[0].y());
        ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }, Seconds(30)))
            << "the video window did not close at the clip's end";
        user.OnProgramThread([&] {
            EXPECT_GE(frames->Count(), 12) << "frames decoded";
            EXPECT_NEAR(frames->LastEnd(), PlanetClipSeconds, 0.1) << "the clip's length";
            frames.reset();
        });
        ShowEntry(user, "Karen: Venus in house 10");
        EXPECT_TRUE(VideoButton(user, main).empty());
        user.Menu({"File", "Exit"});
    });
}

// The start clip plays in the video window before the main window shows;
// Stop ends it at once, and the start goes on.
TEST_F(ProgramScenario, TheStartClipPlaysAtTheStartAndStopEndsIt) {
    AddStartClip();
    EnsureGuiApplication();
    auto frames = std::make_unique<TFramesSeen>();  // on the program's thread, before it starts
    RunFromTheStart([&](TUser& user) {
        // The video window comes before the main window.
        TWindow video = user.WaitDialog();
        ASSERT_TRUE(video);
        EXPECT_EQ(user.ButtonCaptions(video), std::vector<std::string>{"Stop"});
        ASSERT_TRUE(user.WaitUntil([&] { return frames->Count() > 0; })) << "no frame decoded";
        user.ClickButton(video, "Stop");
        EXPECT_TRUE(user.WaitUntil([&] { return !video || !video->isVisible(); }));
        user.OnProgramThread([&] {
            EXPECT_LT(frames->LastEnd(), StartClipSeconds) << "the clip played to its end";
            frames.reset();
        });
        // Then the tip of the day, over the main window.
        ASSERT_TRUE(user.WaitWindow("Tip"));
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitWindowGone("Tip"));
        EXPECT_FALSE(ModalShown(user));
        user.Menu({"File", "Exit"});
    });
}

// The box of a window's picture: the smallest shown control that holds a
// 64 x 64 square and no shown control; null without one.
QWidget* PictureBox(QWidget* window) {
    QWidget* box = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() < 64 || w->height() < 64) continue;
        bool holdsControls = false;
        for (QWidget* c : w->findChildren<QWidget*>()) holdsControls = holdsControls || c->isVisible();
        if (!holdsControls && (!box || w->width() * w->height() < box->width() * box->height())) box = w;
    }
    return box;
}

// Whether the window shows a picture: a box of many colours.
bool ShowsAPicture(QWidget* window) {
    QWidget* box = PictureBox(window);
    if (!box) return false;
    const QImage image = box->grab().toImage();
    std::vector<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (std::find(colours.begin(), colours.end(), image.pixel(x, y)) == colours.end())
                colours.push_back(image.pixel(x, y));
    return colours.size() > 8;
}

// The splash window as the program shows it while it starts (the one shown
// window with a progress bar), looked at whenever a window is shown.
class TSplashWatch : public QObject {
public:
    TSplashWatch() { qApp->installEventFilter(this); }
    ~TSplashWatch() override { qApp->removeEventFilter(this); }
    bool Seen() const { return seen_; }
    bool ShowedAPicture() const { return picture_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow())
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->findChild<QProgressBar*>()) {
                    seen_ = true;
                    picture_ = picture_ || ShowsAPicture(w);
                }
        return false;
    }

private:
    bool seen_ = false, picture_ = false;
};

// The splash shows the product picture while the program starts, and the
// about box beside the product's name.
TEST_F(ProgramScenario, TheSplashAndTheAboutBoxShowTheProductPicture) {
    EnsureGuiApplication();
    auto splash = std::make_unique<TSplashWatch>();  // on the program's thread, before it starts
    Run([&](TUser& user) {
        user.OnProgramThread([&] {
            EXPECT_TRUE(splash->Seen()) << "no splash window";
            EXPECT_TRUE(splash->ShowedAPicture()) << "no picture on the splash window";
            splash.reset();
        });
        TWindow main = user.ActiveWindow();
        user.Menu({"Help", "About Zid"});
        TWindow about = user.WaitDialog(main);
        ASSERT_TRUE(about);
        bool picture = false;
        user.OnProgramThread([&] { picture = ShowsAPicture(about); });
        EXPECT_TRUE(picture) << "no picture in the about box";
        user.ClickButton(about, "OK");
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
