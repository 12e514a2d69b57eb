// The real program on a virtual desktop: started from the program folder,
// its screen taken from the X server's frame buffer and saved as
// desktop-scale1.png and desktop-scale2.png in the test's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace {

constexpr const char* XvfbPath = "/usr/bin/Xvfb";

// A child process started with its own environment; ended with SIGTERM.
class TProcess {
public:
    TProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir, int outFd = -1) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (outFd >= 0) dup2(outFd, 1);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ~TProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The XWD frame buffer file of Xvfb as a picture (24-bit TrueColor, 32 bits a pixel).
QImage ReadFrameBuffer(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be = [&](std::size_t i) {
        return (unsigned(d[i]) << 24) | (unsigned(d[i + 1]) << 16) | (unsigned(d[i + 2]) << 8) |
               unsigned(d[i + 3]);
    };
    if (d.size() < 100) return {};
    const unsigned headerSize = be(0), width = be(16), height = be(20), bitsPerPixel = be(44),
                   bytesPerLine = be(48);
    const unsigned colours = be(76);
    const std::size_t offset = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || offset + std::size_t(bytesPerLine) * height > d.size()) return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned char* p = &d[offset + std::size_t(y) * bytesPerLine + x * 4];
            image.setPixel(int(x), int(y), qRgb(p[2], p[1], p[0]));
        }
    return image;
}

// Share of the screen in the child-window area's gray, and whether the top
// rows (menu bar, toolbar) hold several colours.
struct TScreenLook {
    double grayShare = 0;
    int topColours = 0;
};

TScreenLook Look(const QImage& image) {
    TScreenLook look;
    if (image.isNull()) return look;
    long gray = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) == qRgb(128, 128, 128)) ++gray;
    look.grayShare = double(gray) / double((image.height() / 4) * (image.width() / 4));
    std::vector<QRgb> seen;
    for (int y = 0; y < 60 && y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb c = image.pixel(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    look.topColours = int(seen.size());
    return look;
}

class DesktopTest : public ::testing::TestWithParam<int> {};

TEST_P(DesktopTest, ProgramShowsItsMainWindow) {
    if (access(XvfbPath, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const int scale = GetParam();
    TTempFolder work;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A screen of the same size in logical pixels at either scale, as a high-density display gives.
    const std::string screen = std::to_string(1280 * scale) + "x" + std::to_string(800 * scale) + "x24";
    TProcess xvfb({XvfbPath, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-fbdir",
                   work.Path(), "-nolisten", "tcp"},
                  {}, "");
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not start";
    const std::string display = ":" + std::string(number, std::size_t(n - (number[n - 1] == '\n' ? 1 : 0)));
    TProcess program({std::string(ZID_PROGRAM_DIR) + "/zid"},
                     {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + work.Path("config"),
                      "XDG_RUNTIME_DIR=" + work.Path(), "QT_SCALE_FACTOR=" + std::to_string(scale)},
                     ZID_PROGRAM_DIR);
    QImage shot;
    TScreenLook look;
    // The main window comes after the start clip has played.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shot = ReadFrameBuffer(work.Path("Xvfb_screen0"));
        look = Look(shot);
        if (look.grayShare > 0.3 && look.topColours > 8) break;
    }
    // Let the window settle (the report of missing data comes at the first idle).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    shot = ReadFrameBuffer(work.Path("Xvfb_screen0"));
    look = Look(shot);
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString("desktop-scale" + std::to_string(scale) + ".png"));
    EXPECT_TRUE(program.Running());
    EXPECT_GT(look.grayShare, 0.3) << "the child-window area does not fill the screen";
    EXPECT_GT(look.topColours, 8) << "menu bar and toolbar are blank";
}

INSTANTIATE_TEST_SUITE_P(Scales, DesktopTest, ::testing::Values(1, 2));

}  // namespace
