#pragma once

// What the user sees, from the X server's side: a thread of its own grabs a window's area of the
// screen every few milliseconds (through a connection of its own), and afterwards the first grab
// that shows what the last one shows is the moment the face was there to see. The page's own
// marks cannot tell this for every build: a page may paint its empty chassis first and its knobs
// and scene later, and a script of the tool's reaches the page only once the page is ready.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ScreenWatch
{
public:
    // With a folder, every grab is also written there (PPM at half size, named by its time).
    explicit ScreenWatch (unsigned long xWindow, std::string grabFolder = {});
    ~ScreenWatch();

    // Ends the grabbing and answers the epoch time (ms) of the first grab at or after notBefore
    // that matches the last one, or 0 when there was none.
    double shownAt (double notBefore = 0);

private:
    struct Grab { double at; int width; std::vector<unsigned char> pixels; };
    struct Connection;

    void run();
    void stop();

    unsigned long window;
    std::string folder;
    std::unique_ptr<Connection> connection;
    std::atomic<bool> running { true };
    std::thread thread;
    std::vector<Grab> grabs;
};
