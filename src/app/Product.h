#pragma once
// The one place that says what the product's fixed files are: the drivers and their moved-aside
// names, the control's numbered names, the copy of the installer, and where the plug-in goes. The
// steps, the entry in the list of installed programs and the uninstall all read them from here.
#include <cstddef>

namespace ORV2 {

struct DriverFile {
  const char* installed;
  const char* movedAside;
};

// The drivers of the viewer folder's "Engine01\", in the order they are handled; the first is the
// marker that tells whether a running viewer holds them.
constexpr DriverFile kDriverFiles[] = {
    {"Kernel01.dll", "Kernel01.old"},   {"SoundW32.dll", "SoundW32.old"}, {"ControlW32.dll", "ControlW32.old"},
    {"RenderD3D.dll", "RenderD3D.old"}, {"RenderGL.dll", "RenderGL.old"},
};
// Both the payload's folder and the viewer folder's subfolder the drivers go to.
constexpr const char* kDriverFolder = "Engine01\\";

// The control goes into the viewer folder under the first free one of kControlNames numbered names:
// kControlName with the digit appended to its name part ("ORVCtrl1.dll" .. "ORVCtrl8.dll").
constexpr int kControlNames = 8;
constexpr const char* kControlName = "ORVCtrl.dll";
constexpr const char* kControlEntry = "ActiveX\\ORVCtrl1.dll";
// The numbered name n (1 .. kControlNames) into name, which holds at least kControlNameSize bytes.
constexpr std::size_t kControlNameSize = sizeof "ORVCtrl8.dll";
inline void ControlFileName(int n, char* name) {
  const char text[] = "ORVCtrl";
  std::size_t i = 0;
  for (; text[i] != '\0'; ++i) name[i] = text[i];
  name[i++] = static_cast<char>('0' + n);
  for (const char* extension = ".dll"; *extension != '\0'; ++extension) name[i++] = *extension;
  name[i] = '\0';
}

// The copy of the installer in the viewer folder that the list's entry runs to uninstall.
constexpr const char* kProgramCopyName = "OrvelloSetup.exe";

// The plug-in: the payload's folder "FireFox\" goes into each Firefox profile's "extensions\"; the
// add-on's own folder there is "orvello@orvello.com\".
constexpr const char* kPluginSource = "FireFox\\";
constexpr const char* kProfilesFolder = "Mozilla\\Firefox\\Profiles\\";
constexpr const char* kExtensionsFolder = "extensions\\";
constexpr const char* kAddOnFolder = "orvello@orvello.com\\";

}  // namespace ORV2
