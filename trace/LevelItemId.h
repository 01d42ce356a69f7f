// Placeholder so the library builds before the store lands.
#pragma once
