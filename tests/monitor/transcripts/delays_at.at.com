Define-Delay 0 0 0 0 10 10 10 10 20 10 10 10 0 10 10 10 10 10 10 10 10 10 10 10 10 10 0 0 10 10 0 10 10 0 0 0
Define-At-Delay 155 7
Define-At-Delay #qdrref(sdl,sdl/digest_request.spr(1),155(70,185),1,1) 3
Define-At-Delay 149 2
