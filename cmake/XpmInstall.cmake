# Installation and packaging (filled in with the entry points).
