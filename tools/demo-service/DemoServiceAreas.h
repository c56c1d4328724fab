#pragma once

class FakeService;

// Routes of single areas, each in a file of its own, installed by DemoService with the others.
namespace DemoServiceAreas {

// The read-aloud answer: a short chime in the app's playback format, so voice previews sound.
void installVoice(FakeService& fake);

}  // namespace DemoServiceAreas
