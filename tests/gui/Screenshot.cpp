/*
 * Copies a rectangle of the X root window into a JUCE RGB image. It reads the area with XGetImage
 * in ZPixmap form, then converts each pixel through the image's red, green and blue masks, because
 * the server's pixel layout depends on its visual. It returns a null image if no display opens or
 * the area cannot be read.
 */
#include "Screenshot.h"

// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Counts trailing zero bits: mask 0xFF00 gives 8, and a zero mask gives 0.
int shiftOf (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    const auto value = (pixel & mask) >> shiftOf (mask);
    const auto maximum = mask >> shiftOf (mask);
    // Scales a channel of any width to 0-255: with mask 0xF800 a raw 31 gives 255 and 16 gives 16
    // * 255 / 31 = 131. A zero mask yields 0 instead of dividing by zero.
    return (juce::uint8) (maximum == 0 ? 0 : value * 255 / maximum);
}
} // namespace

juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image result;

    // XGetImage fails for an area that does not lie within the root window, leaving result null.
    if (auto* xImage = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                  (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (xImage, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (channel (pixel, xImage->red_mask),
                                                     channel (pixel, xImage->green_mask),
                                                     channel (pixel, xImage->blue_mask)));
            }
        }

        XDestroyImage (xImage);
    }

    XCloseDisplay (display);
    return result;
}
