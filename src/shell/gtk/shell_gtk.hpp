#pragma once
// The GTK and WebKit implementation of the window shell.
