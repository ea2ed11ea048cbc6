#pragma once
// Raised by onDeviceInit when the add-on file sits in a folder named "plugins";
// never cleared. Read by the loader notifications and by onFrame.
extern bool standDown;
