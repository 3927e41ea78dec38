#pragma once

// A small LV2 host for fenwild-bench: loads one stereo LV2 plug-in from its bundle with Debian's
// lilv, every control at its default, and runs blocks of it, so that another reverb (or our own
// LV2 bundle) is measured through the same host path in the same run as the product.

#include <memory>
#include <string>

namespace lw::bench
{

class Lv2Peer
{
public:
    Lv2Peer();
    ~Lv2Peer();

    /** Loads and activates the plug-in `uri` from the bundle folder; returns an empty text or
        why it could not. It must have two audio inputs and two audio outputs. */
    std::string load (const std::string& bundleDir, const std::string& uri, double rate, int maxBlock);

    /** The plug-in's name, as its bundle gives it. */
    const std::string& name() const;

    /** Runs n (at most maxBlock) frames from two input channels into two output channels. */
    void run (const float* const* in, float* const* out, int n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lw::bench
