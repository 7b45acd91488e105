// Keeps the simulated-device library non-empty before any device exists.
