Now
Show-Versions
