Include-File self.com
Now
