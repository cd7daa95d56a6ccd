/*
 * Paints a component into an image in memory, then stores it on disk, throwing at the first file
 * step that fails.
 */
#include "tests/support/ComponentSnapshot.h"

#include <stdexcept>

namespace kestrova::tamberlin::test
{

juce::Image createComponentSnapshot(juce::Component& component, int width, int height, const juce::File& png,
                                    float scale)
{
    component.setBounds(0, 0, width, height);
    // The bounds set above decide the area: 400 by 300 at scale 2 gives an 800 by 600 image.
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);

    if (!png.getParentDirectory().createDirectory())
        throw std::runtime_error("Cannot create the folder " +
                                 png.getParentDirectory().getFullPathName().toStdString() + ".");
    // The temporary file sits beside the target, so the folder must exist first.
    juce::TemporaryFile temporary(png);
    {
        // This scope closes the stream, flushing its buffer, before the file is moved.
        juce::FileOutputStream stream(temporary.getFile());
        juce::PNGImageFormat format;
        if (!stream.openedOk() || !format.writeImageToStream(image, stream))
            throw std::runtime_error("Cannot write the picture " + png.getFullPathName().toStdString() + ".");
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        throw std::runtime_error("Cannot replace the picture " + png.getFullPathName().toStdString() + ".");
    return image;
}

} // namespace kestrova::tamberlin::test
